// RIFF chunks, the structure of WAV sound and AVI clips: a chunk's header and its padding to an
// even length, the header of a RIFF file or of its RF64 form, and RF64's ds64 chunk, whose 64-bit
// sizes stand for the 32-bit fields that cannot hold them. Every read stays within the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "recovery/formats/FourCc.h"

namespace salvorin::recovery::formats {

inline constexpr std::size_t kChunkHeaderLength = 8;  // its id, its 32-bit little-endian size
inline constexpr std::size_t kRiffHeaderLength = 12;  // "RIFF" or "RF64", its size, its form
// What a ds64 chunk holds at least: the 64-bit RIFF size and data size.
inline constexpr std::size_t kDs64Length = 16;
// An RF64 file's 32-bit size that stands for the ds64 chunk's.
inline constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;
// Past this a size is none a source can hold, and adding to it could overflow.
inline constexpr std::uint64_t kLargestChunkSize = std::uint64_t{1} << 60;

struct Chunk {
  std::uint32_t id = 0;      // FourCc of its four letters
  std::uint64_t offset = 0;  // of its header
  std::uint64_t size = 0;    // of its body, as written or as ds64 gives it

  std::uint64_t BodyOffset() const { return offset + kChunkHeaderLength; }
  std::uint64_t BodyEnd() const { return BodyOffset() + size; }
  // Where the next chunk begins: a body of odd length is followed by a pad byte.
  std::uint64_t End() const { return BodyEnd() + (size & 1); }
};

// The chunk header at `offset` of `bytes`; none when they end before it does. Its body may lie
// past them, as it does when only a file's head is read.
std::optional<Chunk> ReadChunk(std::span<const std::uint8_t> bytes, std::uint64_t offset);

// A RIFF file's outer chunk, "RIFF" or "RF64", and the form it holds ("WAVE", "AVI ", "AVIX").
struct RiffHeader {
  Chunk chunk;
  std::uint32_t form = 0;

  // An RF64 file's own size is the ds64 chunk's, and its 32-bit sizes of kSizeInDs64 defer to it.
  bool Is64() const { return chunk.id == FourCc("RF64"); }
};

// The outer chunk at `offset` of `bytes`; none when they end before its form or it is no RIFF
// nor RF64 chunk.
std::optional<RiffHeader> ReadRiffHeader(std::span<const std::uint8_t> bytes,
                                         std::uint64_t offset = 0);

// The 64-bit sizes of an RF64 file.
struct Ds64 {
  std::uint64_t riffSize = 0;
  std::uint64_t dataSize = 0;
};

// The sizes `chunk` holds when it is a ds64 chunk large enough for them and its body's first
// kDs64Length bytes are in `bytes`.
std::optional<Ds64> ReadDs64(std::span<const std::uint8_t> bytes, const Chunk& chunk);

// The size of an RF64 file's data chunk, whose 32-bit field reads `written`.
std::uint64_t Rf64DataSize(std::uint32_t written, const Ds64& ds64);

}  // namespace salvorin::recovery::formats
