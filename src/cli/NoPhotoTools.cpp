// A build without the libraries for checking photos and writing reports.
#include <ostream>

#include "cli/PhotoTools.h"

namespace salvorin::cli {
namespace {

constexpr const char* kNotInThisBuild =
    "This build of salvorin-cli cannot check photos or write reports";

}  // namespace

// The header only declares State, so this build defines its own, keeping just what Finish needs to
// tell what was asked for.
struct RescueFollower::State {
  FollowOptions options;
};

RescueFollower::RescueFollower(FollowOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
}

// Defined where State is complete, as unique_ptr needs the whole type to delete it.
RescueFollower::~RescueFollower() = default;

void RescueFollower::FileClosed(const recovery::RescuedFile&) {}

bool RescueFollower::Finish(std::ostream&, std::ostream& err) {
  // With neither a check nor a report asked for there is nothing to refuse, and the rescue keeps
  // its own status.
  if (!state_->options.check && state_->options.reportFile.empty()) return true;
  err << kNotInThisBuild << std::endl;
  return false;
}

// True accepts the rebuilt photo as it stands.
bool PhotoDecodesWhole(std::span<const std::uint8_t>, std::span<const std::int64_t>) { return true; }

recovery::ScanHost::JoinJudge PhotoJoinJudge() { return {}; }

recovery::ScanHost::SampleJudge ClipSampleJudge() { return {}; }

recovery::ScanHost::AudioSplitter ClipAudioSplitter() { return {}; }

int CheckFolder(const std::string&, std::ostream&, std::ostream& err) {
  err << kNotInThisBuild << std::endl;
  return 1;
}

}  // namespace salvorin::cli
