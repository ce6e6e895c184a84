/*
 * Reads a file into memory under a size limit, finds its media data by walking the top-level ISO
 * boxes, and searches a range of bytes for sectors of zeros. The empty range MediaDataOf gives
 * when it finds no `mdat` makes HasZeroSector find nothing.
 */
#include "recovery/checks/FileBytes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "recovery/formats/IsoBoxes.h"
#include "recovery/support/Sector.h"

namespace salvorin::recovery {

std::optional<std::string> ReadFileBytes(const std::string& fileName, std::int64_t largest) {
  std::error_code error;
  const auto size = std::filesystem::file_size(fileName, error);
  if (error || static_cast<std::int64_t>(size) > largest) return std::nullopt;
  std::ifstream in(fileName, std::ios::binary);
  std::string bytes(size, '\0');
  // A read that comes up short fails as a whole, so a caller never gets part of a file padded with
  // zeros.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

bool HasZeroSector(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) {
  constexpr auto kSector = static_cast<std::size_t>(kSectorSize);
  to = std::min(to, bytes.size());
  // Rounds up to a sector's start: from 700, (700 + 511) / 512 * 512 is 1024. Sectors only partly
  // inside the range are not looked at.
  const std::size_t firstWhole = (from + kSector - 1) / kSector * kSector;
  for (std::size_t at = firstWhole; at + kSector <= to; at += kSector) {
    const auto sector = bytes.subspan(at, kSector);
    if (std::all_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b == 0; }))
      return true;
  }
  return false;
}

ByteRange MediaDataOf(std::span<const std::uint8_t> bytes) {
  using formats::FourCc;
  const formats::SpanBytes file(bytes);
  for (std::uint64_t at = 0; at < bytes.size();) {
    const formats::BoxRead read = formats::ReadBox(file, at, bytes.size());
    const bool whole = read.fault == formats::BoxFault::None;
    // An `mdat` cut short by the file's end is taken as far as it goes.
    const bool cut = read.fault == formats::BoxFault::Overruns;
    if ((whole || cut) && read.box.type == FourCc("mdat"))
      return {static_cast<std::size_t>(read.box.bodyOffset),
              static_cast<std::size_t>(read.box.end)};
    // Any other box that is not whole ends the walk, as its end cannot be used to reach the next
    // one.
    if (!whole) return {};
    at = read.box.end;
  }
  return {};
}

}  // namespace salvorin::recovery
