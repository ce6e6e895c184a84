// The strict walk of a photo's coded data on bytes off a damaged card: it comes to the same
// verdict at the same place whatever the pieces the bytes come in (the scan gives sectors, the
// rebuild clusters), a copy of the walk taken between two pieces goes on as the walk itself does
// (the rebuild's checkpoints), and a verdict once given stays.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzSupport.h"
#include "recovery/rebuild/JpegWalk.h"

namespace {

using salvorin::fuzz::Require;
using salvorin::recovery::rebuild::JpegWalk;
using Verdict = JpegWalk::Verdict;

// Where a walk breaks is told to the byte that its look-ahead of up to 64 bits, stuffed bytes
// not counted, lets it see: within 8 bytes whatever the pieces.
constexpr std::int64_t kBreakSlack = 8;

bool SameOutcome(const JpegWalk& a, const JpegWalk& b) {
  const std::int64_t apart = a.StoppedAt() - b.StoppedAt();
  const bool sameStop = a.State() == Verdict::Broken ? apart >= -kBreakSlack && apart <= kBreakSlack
                                                     : apart == 0;
  return a.State() == b.State() && a.Why() == b.Why() && sameStop &&
         a.McusDone() == b.McusDone() && a.Steps().sum == b.Steps().sum &&
         a.Steps().count == b.Steps().count;
}

void RequireSound(const JpegWalk& walk) {
  Require(walk.McusDone() <= walk.McuCount() || !walk.InData(),
          "no more MCUs than the frame holds");
  switch (walk.State()) {
    case Verdict::Ended:
      Require(walk.McusDone() == walk.McuCount(), "a photo ends after its last MCU");
      Require(walk.StoppedAt() > 0 && walk.StoppedAt() <= walk.Fed(), "it ends in the bytes given");
      break;
    case Verdict::Broken:
      Require(walk.StoppedAt() >= 0 && walk.StoppedAt() <= walk.Fed(),
              "it breaks at a byte given");
      break;
    case Verdict::Going:
    case Verdict::Unsupported: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  JpegWalk whole;
  whole.Feed(bytes);
  RequireSound(whole);

  // Pieces of a length the input's size picks, from one byte to a sector; a copy of the walk
  // is taken after the piece that holds the middle byte.
  const std::size_t step = 1 + size % 512;
  JpegWalk pieces;
  JpegWalk copy;
  bool copied = false;
  for (std::size_t at = 0; at < size && pieces.State() == Verdict::Going; at += step) {
    const std::size_t end = std::min(size, at + step);
    pieces.Feed(bytes.subspan(at, end - at));
    if (!copied && end >= size / 2) {
      copy = pieces;
      copied = true;
      copy.Feed(bytes.subspan(end));
    }
  }
  RequireSound(pieces);
  Require(SameOutcome(whole, pieces), "the pieces the bytes come in change nothing");
  Require(!copied || SameOutcome(whole, copy), "a copy of the walk goes on as the walk does");

  if (whole.State() != Verdict::Going) {
    const JpegWalk before = whole;
    whole.Feed(bytes);
    Require(SameOutcome(before, whole) && whole.Fed() == before.Fed(), "a verdict stays");
  }
  return 0;
}
