// Where a photo or a clip ends, found from bytes off a damaged card: any bytes, fed a sector at a
// time, give a verdict without reading outside what was given.
#include <cstddef>
#include <cstdint>
#include <span>

#include "recovery/FileEnds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using salvorin::recovery::FileEndFinder;
  for (const auto kind : {salvorin::recovery::HitKind::Jpeg, salvorin::recovery::HitKind::Avi}) {
    const auto finder = salvorin::recovery::MakeFileEndFinder(kind, static_cast<std::int64_t>(size));
    for (std::size_t at = 0; at < size; at += 512) {
      const std::size_t piece = size - at < 512 ? size - at : 512;
      const FileEndFinder::Step step =
          finder->Feed({data + at, piece}, {data + at + piece, size - at - piece});
      if (step.used > piece) __builtin_trap();
      if (step.verdict != FileEndFinder::Verdict::Going) break;
    }
  }
  return 0;
}
