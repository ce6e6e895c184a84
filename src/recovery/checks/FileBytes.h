// Reading a rescued file for a check that decodes it from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace salvorin::recovery {

// Photos and RAW files larger than this are not read whole: their check would hold too much.
inline constexpr std::int64_t kLargestFileReadWhole = std::int64_t{1} << 30;

// The file's bytes, or nothing when it cannot be read or is larger than `largest`.
std::optional<std::string> ReadFileBytes(const std::string& fileName,
                                         std::int64_t largest = kLargestFileReadWhole);

// Whether a whole sector of `bytes` (512 bytes at a multiple of 512, as a card's sectors lie in a
// file rescued from it) between `from` and `to` holds only zeros: what an unreadable sector of
// the card becomes when it is read as zeros, and what no coded picture or sensor data holds.
bool HasZeroSector(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to);

struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Where the contents of the first top-level `mdat` box of an ISO base media file lie in `bytes`
// (cut at their end); empty when there is none.
ByteRange MediaDataOf(std::span<const std::uint8_t> bytes);

inline std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace salvorin::recovery
