// What the tests of the kinds share: files as bytes, made by a tool or padded with noise, and an
// end finder fed in pieces of any size.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"
#include "recovery/kinds/Kind.h"

namespace salvorin::recovery::kinds::kind_tests {

using Bytes = std::vector<std::uint8_t>;
using Verdict = FileEndFinder::Verdict;

inline Bytes Read(const std::filesystem::path& file) {
  const std::string text = salvorin::testing::ReadAll(file);
  return {text.begin(), text.end()};
}

// Files made by ffmpeg, heif-enc and convert come from the tools of the build machine, which a
// Windows program cannot start.
#ifdef _WIN32
constexpr bool kToolsAtHand = false;
#else
constexpr bool kToolsAtHand = true;
#endif

// A suite of such files: where the tools cannot run every case is skipped, and SetUpTestSuite
// returns before making anything.
class MadeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kToolsAtHand) GTEST_SKIP() << "the files are made by tools of the build machine";
  }
};

// The bytes of a file made by a shell command that writes `name` into `dir`.
inline Bytes Made(const salvorin::testing::TempDir& dir, const std::string& name,
                  const std::string& command) {
  const std::string file = dir / name;
  const std::string line = command + " " + file + " >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) throw std::runtime_error("could not run: " + line);
  return Read(file);
}

// The file followed by random bytes up to whole sectors plus a few more.
inline Bytes Padded(Bytes file, unsigned seed) {
  std::mt19937 random(seed);
  const std::size_t padded = (file.size() / 512 + 3) * 512;
  while (file.size() < padded) file.push_back(static_cast<std::uint8_t>(random()));
  return file;
}

struct Outcome {
  Verdict verdict;
  std::size_t at;  // the file's end when Ended
  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << static_cast<int>(outcome.verdict) << " at " << outcome.at;
}

// Feeds `bytes` in pieces of `piece`, each with the rest of the bytes as what follows, or with
// nothing at hand after it.
inline Outcome FeedInPieces(const Kind& kind, const Bytes& bytes, std::size_t piece,
                            std::int64_t room = -1, bool lookahead = true) {
  const auto finder = kind.MakeEndFinder(room);
  const std::span<const std::uint8_t> all(bytes);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    const auto following = lookahead ? all.subspan(at + n) : all.subspan(0, 0);
    const auto step = finder->Feed(all.subspan(at, n), following);
    if (step.verdict == Verdict::Ended) return {step.verdict, at + step.used};
    if (step.verdict == Verdict::Broken) return {step.verdict, 0};
  }
  return {Verdict::Going, bytes.size()};
}

// The outcome, which must be the same for every way the bytes are split.
inline Outcome FeedEveryWay(const Kind& kind, const Bytes& bytes, std::int64_t room = -1) {
  const Outcome whole = FeedInPieces(kind, bytes, bytes.size(), room);
  for (const std::size_t piece : {512, 1, 7, 333})
    EXPECT_EQ(FeedInPieces(kind, bytes, piece, room), whole) << "in pieces of " << piece;
  return whole;
}

}  // namespace salvorin::recovery::kinds::kind_tests
