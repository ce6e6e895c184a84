// The four-letter names that boxes and chunks go by, as one number to compare.
#pragma once

#include <cstdint>

namespace salvorin::recovery::formats {

// The name's first letter is the number's most significant byte, as in a big-endian field.
constexpr std::uint32_t FourCc(const char (&text)[5]) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 8) |
         static_cast<std::uint8_t>(text[3]);
}

}  // namespace salvorin::recovery::formats
