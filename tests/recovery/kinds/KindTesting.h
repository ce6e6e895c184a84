// What the tests of the kinds share: files as bytes, made by a tool or padded with noise, a sector
// test shown what the scan shows, and an end finder fed in pieces of any size with any few bytes
// at hand after them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "MadeFiles.h"
#include "TempDir.h"
#include "recovery/kinds/Kind.h"

namespace salvorin::recovery::kinds::kind_tests {

using Bytes = std::vector<std::uint8_t>;
using Verdict = FileEndFinder::Verdict;

inline Bytes Read(const std::filesystem::path& file) {
  const std::string text = salvorin::testing::ReadAll(file);
  return {text.begin(), text.end()};
}

// Files made by ffmpeg, heif-enc and convert come from the tools of the build machine
// (MadeFiles.h).
using salvorin::testing::MakersAtHand;

// A suite of such files: where they cannot be had every case is skipped, and SetUpTestSuite
// returns before making anything.
class MadeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_MAKERS();
  }
};

// The bytes of a file made by a shell command that writes `name` into `dir`.
inline Bytes Made(const salvorin::testing::TempDir& dir, const std::string& name,
                  const std::string& command) {
  const std::string file = dir / name;
  const std::string line = command + " " + file + " >/dev/null 2>&1";
  if (const auto failure = salvorin::testing::RunMaker(dir, line))
    throw std::runtime_error(*failure);
  return Read(file);
}

// The file followed by random bytes up to whole sectors plus a few more.
inline Bytes Padded(Bytes file, unsigned seed) {
  std::mt19937 random(seed);
  const std::size_t padded = (file.size() / 512 + 3) * 512;
  while (file.size() < padded) file.push_back(static_cast<std::uint8_t>(random()));
  return file;
}

// The extension the kind gives the file that `bytes` begin (a sector at least), shown as many of
// the bytes after its first sector as the scan shows; more of them at hand must change nothing.
inline std::string_view IdentifyAsTheScanShows(const Kind& kind, const Bytes& bytes) {
  const auto following = std::span(bytes).subspan(kSectorSize);
  const std::string_view shown =
      kind.Identify(bytes.data(), following.first(std::min(following.size(), kLookahead)));
  EXPECT_EQ(kind.Identify(bytes.data(), following), shown) << "with the whole file at hand";
  return shown;
}

struct Outcome {
  Verdict verdict;
  std::size_t at;  // the file's end when Ended
  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << static_cast<int>(outcome.verdict) << " at " << outcome.at;
}

// Feeds `bytes` in pieces of `piece`, each with as many of the bytes after it as the scan shows,
// or with nothing at hand after it.
inline Outcome FeedInPieces(const Kind& kind, const Bytes& bytes, std::size_t piece,
                            std::int64_t room = -1, bool lookahead = true) {
  const auto finder = kind.MakeEndFinder(room);
  const std::span<const std::uint8_t> all(bytes);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    const std::size_t shown = lookahead ? std::min(kLookahead, bytes.size() - at - n) : 0;
    const auto following = all.subspan(at + n, shown);
    const auto step = finder->Feed(all.subspan(at, n), following);
    if (step.verdict == Verdict::Ended) return {step.verdict, at + step.used};
    if (step.verdict == Verdict::Broken) return {step.verdict, 0};
  }
  return {Verdict::Going, bytes.size()};
}

// How many of the bytes after a piece are at hand where not all are: none, one, part of a
// header, most of a sector, and all that the scan ever shows.
inline constexpr std::size_t kCutsAtHand[] = {0, 1, 12, 511, kLookahead};

// Feeds `bytes` a byte at a time, with all the bytes after each piece at hand but after those
// ending at an offset of the given parity, where only `atHand` are: every place in the file is,
// for one parity, a piece's end with little at hand, where a decision waits for the next piece.
// Only every other piece is cut short, as a decision inside the bytes fed cannot wait (the scan
// shows kLookahead bytes after them unless the source ends).
inline Outcome FeedWithLittleAtHand(const Kind& kind, const Bytes& bytes, std::int64_t room,
                                    std::size_t atHand, std::size_t parity) {
  const auto finder = kind.MakeEndFinder(room);
  const std::span<const std::uint8_t> all(bytes);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const std::size_t rest = bytes.size() - at - 1;
    const std::size_t following = (at + 1) % 2 == parity ? std::min(atHand, rest) : rest;
    const auto step = finder->Feed(all.subspan(at, 1), all.subspan(at + 1, following));
    if (step.verdict == Verdict::Ended) return {step.verdict, at + step.used};
    if (step.verdict == Verdict::Broken) return {step.verdict, 0};
  }
  return {Verdict::Going, bytes.size()};
}

// A file that ends at `end`, on a source that ends there too. Where the finder is told so, it
// ends the file there; where not, it may still be waiting for what follows.
inline void ExpectEndWhereTheSourceEnds(const Kind& kind, const Bytes& bytes, std::size_t end) {
  const Bytes file(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
  const Outcome ended{Verdict::Ended, end};
  for (const std::size_t piece : {end, std::size_t{512}, std::size_t{1}, std::size_t{7}}) {
    EXPECT_EQ(FeedInPieces(kind, file, piece, static_cast<std::int64_t>(end)), ended)
        << "the source ending with the file, in pieces of " << piece;
    const Outcome unknown = FeedInPieces(kind, file, piece);
    EXPECT_TRUE(unknown == ended || unknown == (Outcome{Verdict::Going, end}))
        << "the source ending unknown with the file, in pieces of " << piece << ": " << unknown;
  }
}

// The outcome, which must be the same for every way the bytes are split and however few of the
// bytes after a piece are at hand; a file that ends, ends there too on a source that ends with it.
inline Outcome FeedEveryWay(const Kind& kind, const Bytes& bytes, std::int64_t room = -1) {
  const Outcome whole = FeedInPieces(kind, bytes, bytes.size(), room);
  for (const std::size_t piece : {512, 1, 7, 333})
    EXPECT_EQ(FeedInPieces(kind, bytes, piece, room), whole) << "in pieces of " << piece;
  for (const std::size_t atHand : kCutsAtHand)
    for (const std::size_t parity : {0, 1})
      EXPECT_EQ(FeedWithLittleAtHand(kind, bytes, room, atHand, parity), whole)
          << atHand << " bytes at hand after the pieces ending at offsets of parity " << parity;
  if (whole.verdict == Verdict::Ended && whole.at > 0)
    ExpectEndWhereTheSourceEnds(kind, bytes, whole.at);
  return whole;
}

}  // namespace salvorin::recovery::kinds::kind_tests
