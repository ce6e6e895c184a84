/*
 * Reads chunk headers, the outer RIFF or RF64 header and the ds64 sizes from a byte span, each
 * only after Holds finds its bytes there.
 */
#include "recovery/formats/Riff.h"

#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::formats {
namespace {

bool Holds(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::size_t count) {
  // Subtracting once `offset` is known to fit cannot wrap, as adding `count` to it could: of 10
  // bytes, offset 4 leaves room for 6.
  return offset <= bytes.size() && count <= bytes.size() - offset;
}

}  // namespace

std::optional<Chunk> ReadChunk(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (!Holds(bytes, offset, kChunkHeaderLength)) return std::nullopt;
  const std::uint8_t* header = bytes.data() + offset;
  return Chunk{BigEndian32(header), offset, LittleEndian32(header + 4)};
}

std::optional<RiffHeader> ReadRiffHeader(std::span<const std::uint8_t> bytes,
                                         std::uint64_t offset) {
  if (!Holds(bytes, offset, kRiffHeaderLength)) return std::nullopt;
  // The 12 bytes checked above include the chunk header's 8, so this always holds a value.
  const std::optional<Chunk> chunk = ReadChunk(bytes, offset);
  if (chunk->id != FourCc("RIFF") && chunk->id != FourCc("RF64")) return std::nullopt;
  return RiffHeader{*chunk, BigEndian32(bytes.data() + chunk->BodyOffset())};
}

std::optional<Ds64> ReadDs64(std::span<const std::uint8_t> bytes, const Chunk& chunk) {
  if (chunk.id != FourCc("ds64") || chunk.size < kDs64Length ||
      !Holds(bytes, chunk.BodyOffset(), kDs64Length))
    return std::nullopt;
  const std::uint8_t* body = bytes.data() + chunk.BodyOffset();
  return Ds64{LittleEndian64(body), LittleEndian64(body + 8)};
}

std::uint64_t Rf64DataSize(std::uint32_t written, const Ds64& ds64) {
  // Any other value, 0 included, is the size itself.
  return written == kSizeInDs64 ? ds64.dataSize : written;
}

}  // namespace salvorin::recovery::formats
