// Where a rescued file of a known structure ends, found from its bytes as the scan writes them:
// a JPEG after the EOI marker that closes its primary image, an AVI after its RIFF chunk and the
// AVIX chunks that directly follow it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "recovery/Signatures.h"

namespace salvorin::recovery {

class FileEndFinder {
 public:
  enum class Verdict {
    Going,   // every byte given belongs to the file, and more follow
    Ended,   // the file ends after `used` bytes of what was given
    Broken,  // the structure cannot be followed any further
  };
  struct Step {
    Verdict verdict = Verdict::Going;
    std::size_t used = 0;
  };

  virtual ~FileEndFinder() = default;
  // The file's next bytes, in order from its first; `following` holds what comes after them on
  // the source as far as it is at hand, for a look ahead at the end.
  virtual Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> following) = 0;
};

// The finder for a file of `kind` that starts with `roomOnSource` bytes left on the source (-1
// when unknown); null for a kind whose structure is not known.
std::unique_ptr<FileEndFinder> MakeFileEndFinder(HitKind kind, std::int64_t roomOnSource);

}  // namespace salvorin::recovery
