// Identify data and boot sectors as drives and volumes carry them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace salvorin::testing {

using Sector = std::array<std::uint8_t, 512>;

// Text as an ATA drive sends it: padded with blanks, the two characters of each word exchanged.
inline void PutAtaText(Sector& identify, std::size_t offset, std::size_t length,
                       const std::string& text) {
  std::string padded = text;
  padded.resize(length, ' ');
  for (std::size_t i = 0; i < length; i += 2) {
    identify[offset + i] = static_cast<std::uint8_t>(padded[i + 1]);
    identify[offset + i + 1] = static_cast<std::uint8_t>(padded[i]);
  }
}

inline Sector Identify(const std::string& model, const std::string& serial, std::uint32_t sectors) {
  Sector identify{};
  PutAtaText(identify, 54, 40, model);
  PutAtaText(identify, 20, 20, serial);
  std::memcpy(identify.data() + 120, &sectors, 4);
  return identify;
}

// A boot sector naming a file system, with a 32-bit total of 5,000 sectors.
inline Sector BootSector(std::size_t nameOffset, const std::string& name) {
  Sector boot{};
  const std::uint32_t total = 5000;
  std::memcpy(boot.data() + 32, &total, 4);
  std::memcpy(boot.data() + nameOffset, name.data(), name.size());
  boot[510] = 0x55;
  boot[511] = 0xAA;
  return boot;
}

}  // namespace salvorin::testing
