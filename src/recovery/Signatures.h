// The tests that tell whether a sector begins a file worth rescuing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace salvorin::recovery {

inline constexpr std::int64_t kSectorSize = 512;

enum class HitKind { None, Jpeg, Avi, Custom };

using Signature = std::vector<std::uint8_t>;

// Hex digits to bytes, high digit first. A last odd digit is ignored, and conversion stops at the
// first pair holding anything but 0-9, A-F, a-f: the signature is the pairs converted before it.
Signature ParseHexSignature(std::string_view hex);

// Why a custom signature text cannot be searched for as typed: a character that is not a hex
// digit, or more bytes than a sector holds. Empty when it can, also when it has no whole pair and
// so matches nothing.
std::string HexSignatureFault(std::string_view hex);

// Why an extension cannot end the names of custom files: a folder separator in it would put them
// outside the output folder, or nowhere. Empty when it can.
std::string CustomExtensionFault(std::string_view extension);

// JFIF or Exif at byte 6 is a JPEG; RIFF at 0 with AVI at 8 an AVI; then the custom signature at 0
// (empty or longer than a sector: never). The first match decides.
HitKind ClassifySector(const std::uint8_t* sector, const Signature& custom);

// The first byte of the custom signature, or -1 when it matches no sector.
int CustomFirstByte(const Signature& custom);

// A cheap first test, made before ClassifySector: a sector that fails it starts no file.
inline bool CouldStartFile(const std::uint8_t* sector, int customFirstByte) {
  return sector[6] == 'J' || sector[6] == 'E' || sector[0] == 'R' || sector[0] == customFirstByte;
}

}  // namespace salvorin::recovery
