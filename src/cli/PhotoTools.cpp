/*
 * Checks rescued files, sums up what was found and writes the report of a rescue. RescueFollower
 * takes each file as it is closed, handing it to a checker or only keeping its record, and Finish
 * turns either list into the output. CheckFolder puts files already in a folder through the same
 * kind of checker. The remaining functions give the scan its photo test, judges and audio
 * splitter.
 */
#include "cli/PhotoTools.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "recovery/checks/PhotoCheck.h"
#include "recovery/checks/RescueReport.h"
#include "recovery/checks/CheckSummary.h"
#include "recovery/checks/KindChecks.h"
#include "recovery/checks/Recognise.h"
#include "recovery/text/Messages.h"

namespace salvorin::cli {

struct RescueFollower::State {
  FollowOptions options;
  // Set only when a check was asked for; FileClosed and Finish go by its presence, not by the
  // option.
  std::optional<recovery::PhotoChecker> checker;
  // Filled only without a checker, so that a report can still list the files, with no verdict.
  std::vector<recovery::CheckedFile> unchecked;
};

RescueFollower::RescueFollower(FollowOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  if (state_->options.check) state_->checker.emplace();
}

RescueFollower::~RescueFollower() = default;

void RescueFollower::FileClosed(const recovery::RescuedFile& file) {
  if (state_->checker)
    state_->checker->Add(file);
  else
    state_->unchecked.push_back({file, std::nullopt, {}});
}

bool RescueFollower::Finish(std::ostream& out, std::ostream& err) {
  const std::vector<recovery::CheckedFile> files =
      state_->checker ? state_->checker->Finish() : state_->unchecked;
  if (state_->checker) out << recovery::CheckSummary(files) << std::endl;
  const FollowOptions& options = state_->options;
  // Damaged files do not make this false: without a report to write, the follower has done its
  // work.
  if (options.reportFile.empty()) return true;
  const recovery::Fault fault = recovery::WriteRescueReport(
      options.reportFile, {options.sourceName, options.commandLine, SALVORIN_VERSION}, files);
  if (!fault) return true;
  err << fault.Text() << std::endl;
  return false;
}

namespace {

// The file as the check takes it, of the kind its bytes or its name tell; nothing for a file of
// no kind the check knows.
std::optional<recovery::RescuedFile> AsRescued(const std::filesystem::path& path) {
  const recovery::Kind* kind = recovery::RecogniseFile(path.string());
  if (kind == nullptr) return std::nullopt;
  std::error_code error;
  // The error_code form makes an unreadable size 0 below instead of throwing.
  const auto size = std::filesystem::file_size(path, error);
  return recovery::RescuedFile{path.string(), std::string(kind->Name()), kind->Class(), 0,
                               error ? 0 : static_cast<std::int64_t>(size), {}, {}, {}};
}

}  // namespace

int CheckFolder(const std::string& folder, std::ostream& out, std::ostream& err) {
  std::error_code error;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file()) paths.push_back(entry.path());
  // A folder that cannot be opened gives an end iterator, so the loop above adds nothing and the
  // error shows here.
  if (error) {
    err << recovery::messages::ErrorReadFolder(folder, error.message()) << std::endl;
    return 1;
  }
  // Directory order is unspecified; sorting checks the files in the same order on each run.
  std::sort(paths.begin(), paths.end());
  recovery::PhotoChecker checker;
  for (const auto& path : paths)
    if (const auto file = AsRescued(path)) checker.Add(*file);
  out << recovery::CheckSummary(checker.Finish()) << std::endl;
  return 0;
}

bool PhotoDecodesWhole(std::span<const std::uint8_t> photo, std::span<const std::int64_t> joins) {
  return recovery::CheckPhoto(photo, joins) == recovery::PhotoClass::Whole;
}

recovery::ScanHost::JoinJudge PhotoJoinJudge() { return recovery::JoinRoughness; }

recovery::ScanHost::SampleJudge ClipSampleJudge() { return recovery::SampleJudgeOfClips(); }

recovery::ScanHost::AudioSplitter ClipAudioSplitter() { return recovery::AudioSplitterOfClips(); }

}  // namespace salvorin::cli
