#include "cli/PhotoTools.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "recovery/PhotoCheck.h"
#include "recovery/RescueReport.h"

namespace salvorin::cli {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

struct RescueFollower::State {
  FollowOptions options;
  std::optional<recovery::PhotoChecker> checker;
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
  if (state_->checker) out << recovery::PhotoSummary(files) << std::endl;
  const FollowOptions& options = state_->options;
  if (options.reportFile.empty()) return true;
  std::string error;
  if (recovery::WriteRescueReport(options.reportFile,
                                  {options.sourceName, options.commandLine, SALVORIN_VERSION}, files,
                                  error))
    return true;
  err << error << std::endl;
  return false;
}

int CheckFolder(const std::string& folder, std::ostream& out, std::ostream& err) {
  std::error_code error;
  std::vector<std::filesystem::path> photos;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string extension = Lower(entry.path().extension().string());
    if (entry.is_regular_file() && (extension == ".jpg" || extension == ".jpeg"))
      photos.push_back(entry.path());
  }
  if (error) {
    err << "Error read folder " << folder << ": " << error.message() << std::endl;
    return 1;
  }
  std::sort(photos.begin(), photos.end());
  std::vector<recovery::CheckedFile> checked;
  for (const auto& photo : photos)
    checked.push_back(recovery::CheckFile({photo.string(), "jpeg", recovery::FileClass::Photo, 0,
                                           static_cast<std::int64_t>(std::filesystem::file_size(photo, error)), {}}));
  out << recovery::PhotoSummary(checked) << std::endl;
  return 0;
}

bool PhotoDecodesWhole(std::span<const std::uint8_t> photo) {
  return recovery::CheckPhoto(photo) == recovery::PhotoClass::Whole;
}

}  // namespace salvorin::cli
