// Reading fixed-size fields out of a file's bytes, for the kinds' tests and end finders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace salvorin::recovery {

// Whether `bytes` hold `text` (without its terminating zero) at `offset`.
template <std::size_t N>
bool Holds(const std::uint8_t* bytes, std::size_t offset, const char (&text)[N]) {
  return std::memcmp(bytes + offset, text, N - 1) == 0;
}

inline std::uint16_t LittleEndian16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LittleEndian32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t LittleEndian64(const std::uint8_t* p) {
  return LittleEndian32(p) | (static_cast<std::uint64_t>(LittleEndian32(p + 4)) << 32);
}
inline std::uint16_t BigEndian16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
inline std::uint64_t BigEndian64(const std::uint8_t* p) {
  return (static_cast<std::uint64_t>(BigEndian32(p)) << 32) | BigEndian32(p + 4);
}

// The byte order a TIFF-style header names: "II" little-endian, "MM" big-endian.
class ByteOrder {
 public:
  ByteOrder() = default;
  explicit ByteOrder(bool little) : little_(little) {}
  std::uint16_t U16(const std::uint8_t* p) const {
    return little_ ? LittleEndian16(p) : BigEndian16(p);
  }
  std::uint32_t U32(const std::uint8_t* p) const {
    return little_ ? LittleEndian32(p) : BigEndian32(p);
  }

 private:
  bool little_ = true;
};

}  // namespace salvorin::recovery
