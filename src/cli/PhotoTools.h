// Checking rescued files and writing the report of a rescue, where the build has the libraries
// for them (a cross-build does not).
#pragma once

#include <iosfwd>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "recovery/ScanHost.h"

namespace salvorin::cli {

struct FollowOptions {
  bool check = false;
  std::string reportFile;  // empty: no report
  std::string sourceName;
  std::string commandLine;
};

// Follows a rescue: checks its files as they are closed, while the scan goes on, and at the end
// prints what the check found and writes the report.
class RescueFollower {
 public:
  explicit RescueFollower(FollowOptions options);
  ~RescueFollower();

  void FileClosed(const recovery::RescuedFile& file);
  // False, with the reason on `err`, when the report could not be written or this build cannot
  // do what was asked.
  bool Finish(std::ostream& out, std::ostream& err);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether a rebuilt photo decodes whole; a build that cannot decode leaves it to the rebuild.
bool PhotoDecodesWhole(std::span<const std::uint8_t> photo, std::span<const std::int64_t> joins);
// The judge of a rebuilt photo's joins on its decoded picture; none in a build without decoders.
recovery::ScanHost::JoinJudge PhotoJoinJudge();
// The judge of a clip's frames decoded alone; none in a build without FFmpeg.
recovery::ScanHost::SampleJudge ClipSampleJudge();
// The splitter of a clip's sound into frames; none in a build without FFmpeg.
recovery::ScanHost::AudioSplitter ClipAudioSplitter();

// The `check` command: checks every file of `folder` whose kind the check knows from its bytes
// (and every .jpg file); the exit status.
int CheckFolder(const std::string& folder, std::ostream& out, std::ostream& err);

}  // namespace salvorin::cli
