// Fujifilm RAF: the sector test, and the end as the farthest part its header's directory names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>

#include "Noise.h"
#include "KindTesting.h"
#include "TempDir.h"
#include "recovery/kinds/Families.h"

namespace salvorin::testing {
namespace {

using recovery::FileEndFinder;
using recovery::Kind;
using Verdict = FileEndFinder::Verdict;
namespace kind_tests = recovery::kinds::kind_tests;

constexpr std::size_t kSector = 512;

const Kind& Raf() { return *recovery::kinds::RafKinds().at(0); }

std::string Sample(const std::string& name) {
  return ReadAll(std::string(std::getenv("SALVORIN_FIXTURES")) + "/samples/" + name);
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view IdentifyRaf(std::string file) {
  file.resize(std::max(file.size(), kSector));
  const auto bytes = Bytes(file);
  return Raf().Identify(bytes.data(), bytes.subspan(kSector));
}

// Where the file ends, fed in pieces of `piece` bytes with all of `source` as its room; -1 when
// its structure is broken, -2 when it never ends.
std::int64_t FindEnd(const std::string& source, std::size_t piece) {
  const auto outcome = kind_tests::FeedInPieces(Raf(), {source.begin(), source.end()}, piece,
                                                static_cast<std::int64_t>(source.size()));
  if (outcome.verdict == Verdict::Broken) return -1;
  return outcome.verdict == Verdict::Ended ? static_cast<std::int64_t>(outcome.at) : -2;
}

std::string BigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A header whose JPEG starts at `jpeg`, with the given pairs written over it, then `size` bytes.
std::string Header(
    std::uint32_t jpeg,
    std::initializer_list<std::pair<std::size_t, std::pair<std::uint32_t, std::uint32_t>>> pairs,
    std::size_t size) {
  std::string file = "FUJIFILMCCD-RAW 0201FF383501" + std::string(size, '\0');
  file.replace(0x54, 8, BigEndian32(jpeg) + BigEndian32(100));
  for (const auto& [at, pair] : pairs)
    file.replace(at, 8, BigEndian32(pair.first) + BigEndian32(pair.second));
  return file;
}

TEST(RafKind, TakesTheSampleAndNoOtherKindsFile) {
  EXPECT_EQ(IdentifyRaf(Sample("FujiFilm.raf")), ".raf");
  for (const char* other : {"CanonRaw.cr2", "DNG.dng", "CanonRaw.cr3", "PNG.png"})
    EXPECT_EQ(IdentifyRaf(Sample(other)), "") << other;
}

TEST(RafEnds, TheSampleEndsAtItsFarthestPartInEveryPiece) {
  const std::string file = Sample("FujiFilm.raf");
  const std::string source = file + Noise(3000, 7);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{100}, kSector, std::size_t{1} << 20})
    EXPECT_EQ(FindEnd(source, piece), static_cast<std::int64_t>(file.size()))
        << "pieces of " << piece;
  EXPECT_EQ(kind_tests::FeedEveryWay(Raf(), {source.begin(), source.end()}),
            (kind_tests::Outcome{Verdict::Ended, file.size()}));
}

TEST(RafEnds, APartPastTheSourceBreaksTheFile) {
  const std::string file = Sample("FujiFilm.raf");
  EXPECT_EQ(FindEnd(file.substr(0, file.size() - 1), kSector), -1);
}

TEST(RafEnds, PairsPastTheHeaderOrAtOffsetZeroAreAbsent) {
  // The header stops at 0x78, where the JPEG begins: the pair at 0x80 is the JPEG's bytes.
  const std::string shortHeader =
      Header(0x78, {{0x5C, {0x100, 0x100}}, {0x64, {0, 0}}, {0x80, {0xFFFFFF00, 0xFF}}}, 0x1000);
  EXPECT_EQ(FindEnd(shortHeader, kSector), 0x200);
  const std::string nothingNamed = Header(0, {}, 0x1000);
  EXPECT_EQ(FindEnd(nothingNamed, kSector), -1);
}

}  // namespace
}  // namespace salvorin::testing
