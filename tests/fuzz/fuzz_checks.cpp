// The check's own reading of a rescued file's bytes: a WAV's header against the file's length,
// where an ISO file's media data lies and whether a sector of zeros is in it, and the kind that
// a file's first bytes show. None reads outside the bytes, and each gives an answer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzSupport.h"
#include "recovery/checks/FileBytes.h"
#include "recovery/checks/KindChecks.h"
#include "recovery/checks/Recognise.h"

namespace recovery = salvorin::recovery;
using salvorin::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto length = static_cast<std::int64_t>(size);

  // More bytes after a WAV never make it less whole.
  if (recovery::CheckWaveHeader(bytes, length) == recovery::Integrity::Whole)
    Require(recovery::CheckWaveHeader(bytes, length + 4096) == recovery::Integrity::Whole,
            "a whole WAV stays whole with bytes after it");

  const recovery::ByteRange media = recovery::MediaDataOf(bytes);
  Require(media.begin <= media.end && media.end <= size, "the media data lies inside the bytes");
  recovery::HasZeroSector(bytes, media.begin, media.end);
  recovery::HasZeroSector(bytes, size / 3, SIZE_MAX);

  recovery::RecogniseKind(bytes);
  return 0;
}
