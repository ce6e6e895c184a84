// The rules every H.264 and HEVC NAL unit of a clip keeps, stored as MP4 and MOV store them: a
// big-endian length field of 1, 2 or 4 bytes, then the NAL header. Shared by the look at a
// sample's start and the walk of a clip's media data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace salvorin::recovery::formats {

// The length a field of `lengthSize` bytes holds.
inline std::uint32_t NalLength(const std::uint8_t* field, int lengthSize) {
  std::uint32_t length = 0;
  for (int i = 0; i < lengthSize; ++i) length = length << 8 | field[i];
  return length;
}

inline int AvcNalType(std::uint8_t header) { return header & 0x1F; }
inline int HevcNalType(std::uint8_t header) { return (header >> 1) & 0x3F; }

// H.264's one-byte header: forbidden bit 0, a type of 1..23; as much of it as is at hand.
inline bool AvcHeaderValid(std::span<const std::uint8_t> header) {
  if (header.empty()) return true;
  const int type = AvcNalType(header[0]);
  return (header[0] & 0x80) == 0 && type >= 1 && type <= 23;
}

// The two bytes of an HEVC NAL header: forbidden bit, 6-bit type, 6-bit layer id, 3-bit temporal
// id plus 1; as much of it as is at hand.
inline bool HevcHeaderValid(std::span<const std::uint8_t> header) {
  if (header.empty()) return true;
  const int type = HevcNalType(header[0]);
  const bool reserved = (type >= 10 && type <= 15) || (type >= 22 && type <= 31) || type > 40;
  if ((header[0] & 0x80) != 0 || reserved || (header[0] & 0x01) != 0) return false;
  return header.size() < 2 || ((header[1] >> 3) == 0 && (header[1] & 0x07) != 0);
}

}  // namespace salvorin::recovery::formats
