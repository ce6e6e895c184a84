// CRC-32 and CRC-64 of an 8-bit string, each with a multiplicative string hash, in one pass.
//
// The CRCs use the reflected polynomials 0xEDB88320 and 0xC96C5795D7870F42, start from all ones
// and take no final complement: each is the bitwise complement of the common CRC-32 and of
// CRC-64/XZ. The hash starts from 0 and is hash * 33 + byte, the bytes taken as 0 to 255.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace salvorin::strstream {

// Builds the lookup tables; the program calls it first at start-up so that no hashing call has
// to. Calling it again changes nothing.
void uCRC32_Initialization();

const std::array<std::uint32_t, 256>& Crc32Table();
const std::array<std::uint64_t, 256>& Crc64Table();

void StrCrc32Hash32(std::string_view s, std::uint32_t& crc, std::uint32_t& hash);
void StrCrc64Hash64(std::string_view s, std::uint64_t& crc, std::uint64_t& hash);

}  // namespace salvorin::strstream
