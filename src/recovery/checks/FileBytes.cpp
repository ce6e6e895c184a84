#include "recovery/checks/FileBytes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "recovery/support/ByteFields.h"

namespace salvorin::recovery {

std::optional<std::string> ReadFileBytes(const std::string& fileName, std::int64_t largest) {
  std::error_code error;
  const auto size = std::filesystem::file_size(fileName, error);
  if (error || static_cast<std::int64_t>(size) > largest) return std::nullopt;
  std::ifstream in(fileName, std::ios::binary);
  std::string bytes(size, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

bool HasZeroSector(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) {
  constexpr std::size_t kSector = 512;
  to = std::min(to, bytes.size());
  const std::size_t firstWhole = (from + kSector - 1) / kSector * kSector;
  for (std::size_t at = firstWhole; at + kSector <= to; at += kSector) {
    const auto sector = bytes.subspan(at, kSector);
    if (std::all_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b == 0; }))
      return true;
  }
  return false;
}

ByteRange MediaDataOf(std::span<const std::uint8_t> bytes) {
  std::uint64_t at = 0;
  while (at + 16 <= bytes.size()) {
    const std::uint8_t* box = bytes.data() + at;
    const std::uint64_t left = bytes.size() - at;
    std::uint64_t size = BigEndian32(box);
    std::uint64_t header = 8;
    if (size == 1) {
      size = BigEndian64(box + 8);
      header = 16;
    } else if (size == 0) {
      size = left;  // the last box, running to the file's end
    }
    if (size < header) return {};
    if (Holds(box, 4, "mdat"))
      return {static_cast<std::size_t>(at + header),
              static_cast<std::size_t>(at + std::min(size, left))};
    if (size > left) return {};
    at += size;
  }
  return {};
}

}  // namespace salvorin::recovery
