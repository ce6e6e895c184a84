// Every kind's sector test and end finder on bytes off a damaged card: the first test never
// turns away a sector that a kind takes, and a finder fed any bytes in sector-sized pieces gives
// a verdict without using more than it was given, with bounded work.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzSupport.h"
#include "recovery/kinds/FileEnds.h"
#include "recovery/kinds/KindMatcher.h"
#include "recovery/kinds/KindTable.h"

namespace {

namespace recovery = salvorin::recovery;
using salvorin::fuzz::Require;

void FeedWhole(const recovery::Kind& kind, std::span<const std::uint8_t> bytes) {
  const auto finder = kind.MakeEndFinder(static_cast<std::int64_t>(bytes.size()));
  if (!finder) return;
  for (std::size_t at = 0; at < bytes.size(); at += 512) {
    const std::size_t piece = std::min<std::size_t>(512, bytes.size() - at);
    const recovery::FileEndFinder::Step step =
        finder->Feed(bytes.subspan(at, piece), bytes.subspan(at + piece));
    Require(step.used <= piece, "a finder uses no more than it was given");
    if (step.verdict != recovery::FileEndFinder::Verdict::Going) return;
    finder->KnowsEnd();
    if (at + piece + 512 <= bytes.size()) finder->Continues(bytes.data() + at + piece);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 512> sector{};
  std::copy_n(data, std::min<std::size_t>(512, size), sector.begin());
  const std::span<const std::uint8_t> following(data + std::min<std::size_t>(512, size),
                                                size - std::min<std::size_t>(512, size));
  static const recovery::KindMatcher matcher(recovery::KnownKinds());
  const recovery::KindMatcher::Hit hit = matcher.Match(sector.data(), following);
  Require(hit.kind == nullptr || matcher.CouldStart(sector.data()),
          "the first test lets through every sector that starts a file");
  const std::span<const std::uint8_t> bytes(data, size);
  for (const recovery::Kind* kind : recovery::KnownKinds()) FeedWhole(*kind, bytes);
  return 0;
}
