// A volume's boot sector as a damaged card or a foreign file system leaves it: the file system is
// named from the sector alone, only with the boot signature, and the sector count the drive list
// shows reads back as the count the sector holds.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "disks/lZKRDisks.h"
#include "recovery/NumberFormat.h"

namespace {

using salvorin::fuzz::Require;

// The drive list's number with its group separators taken out; "" is how it shows 0.
std::int64_t ReadBack(std::string shown) {
  std::erase(shown, ',');
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(shown.data(), shown.data() + shown.size(), value);
  Require(shown.empty() || (error == std::errc{} && end == shown.data() + shown.size()),
          "the drive list shows a number");
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace disks = salvorin::disks;
  using disks::TLogFatType;
  // One sector of its own, so that a read past it is caught; a short input ends in zeros.
  const auto boot = std::make_unique<std::uint8_t[]>(disks::kSector);
  std::memcpy(boot.get(), data, std::min<std::size_t>(size, disks::kSector));

  const TLogFatType type = disks::TLogDriveStreamNT::dDetectFATSystem(boot.get());
  if (type == TLogFatType::lftUnknow) return 0;
  Require(boot[510] == 0x55 && boot[511] == 0xAA, "a known file system has the boot signature");

  const std::int64_t count = disks::BootSectorCount(boot.get(), type);
  if (type != TLogFatType::lftNTFS && type != TLogFatType::lftExFAT)
    Require(count >= 0 && count <= std::numeric_limits<std::uint32_t>::max(),
            "a FAT volume counts its sectors in a 16-bit or a 32-bit field");
  Require(ReadBack(salvorin::recovery::FormatNumber(count, ",")) == count,
          "the drive list shows the sector count the boot sector holds");
  return 0;
}
