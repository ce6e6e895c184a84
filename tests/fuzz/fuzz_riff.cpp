// Any bytes as a RIFF or RF64 file: the chunks read follow each other at their padded ends, a
// ds64 chunk's sizes come from its own body, and nothing is read past the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "FuzzSupport.h"
#include "recovery/formats/Riff.h"

namespace {

using salvorin::fuzz::Require;
namespace formats = salvorin::recovery::formats;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A buffer of the input's own size, so that a read past it is caught.
  const auto copy = std::make_unique<std::uint8_t[]>(size);
  std::memcpy(copy.get(), data, size);
  const std::span<const std::uint8_t> bytes(copy.get(), size);

  const std::optional<formats::RiffHeader> riff = formats::ReadRiffHeader(bytes);
  if (!riff) return 0;
  Require(size >= formats::kRiffHeaderLength, "a RIFF header is read whole");
  Require(riff->chunk.End() % 2 == 0, "a RIFF chunk ends padded to an even length");
  std::uint64_t at = formats::kRiffHeaderLength;
  while (const std::optional<formats::Chunk> chunk = formats::ReadChunk(bytes, at)) {
    Require(chunk->offset == at && at + formats::kChunkHeaderLength <= size,
            "a chunk's header is read where the one before it ends, within the bytes");
    Require(chunk->End() >= chunk->BodyEnd() && chunk->End() - chunk->BodyEnd() == chunk->size % 2,
            "an odd body is padded by one byte");
    if (const auto ds64 = formats::ReadDs64(bytes, *chunk)) {
      Require(chunk->size >= formats::kDs64Length &&
                  chunk->BodyOffset() + formats::kDs64Length <= size,
              "a ds64's sizes lie in its body, within the bytes");
      Require(formats::Rf64DataSize(formats::kSizeInDs64, *ds64) == ds64->dataSize,
              "all ones defers to ds64");
    }
    at = chunk->End();
  }
  return 0;
}
