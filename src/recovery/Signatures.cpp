/*
 * Recognises the first sector of a file by fixed marks or by a signature the user types in hex,
 * and words the faults of what was typed. ParseHexSignature yields the bytes that ClassifySector
 * compares; CustomMatches keeps an empty or overlong signature from matching, both there and in
 * CustomFirstByte.
 */
#include "recovery/Signatures.h"

#include <cstring>

#include "platform/Platform.h"

namespace salvorin::recovery {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// N counts the terminating zero of the literal, so N - 1 bytes are compared. The caller must keep
// offset plus that length within the sector.
template <std::size_t N>
bool Holds(const std::uint8_t* sector, std::size_t offset, const char (&text)[N]) {
  return std::memcmp(sector + offset, text, N - 1) == 0;
}

bool CustomMatches(const Signature& custom) {
  return !custom.empty() && custom.size() <= static_cast<std::size_t>(kSectorSize);
}

}  // namespace

Signature ParseHexSignature(std::string_view hex) {
  Signature bytes;
  // Testing i + 1 drops a lone last digit and copes with empty text: "D0CF1" gives the bytes 0xD0
  // and 0xCF.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::string HexSignatureFault(std::string_view hex) {
  for (std::size_t i = 0; i < hex.size(); ++i)
    if (HexDigit(hex[i]) < 0)
      return "The custom signature holds a character that is not a hex digit (0-9, A-F) at "
             "position " + std::to_string(i + 1);
  // Whole pairs are counted, so 1025 digits still pass as 512 bytes, and 1026 do not.
  if (hex.size() / 2 > static_cast<std::size_t>(kSectorSize))
    return "The custom signature is longer than a sector: at most " +
           std::to_string(2 * kSectorSize) + " hex digits";
  return {};
}

std::string CustomExtensionFault(std::string_view extension) {
  // "/" separates folders on every system, the native delimiter (a backslash on Windows) too.
  const char separators[] = {'/', platform::kPathDelimiter, '\0'};
  if (extension.find_first_of(separators) == std::string_view::npos) return {};
  return "The extension of custom files must not hold a folder separator";
}

HitKind ClassifySector(const std::uint8_t* sector, const Signature& custom) {
  if (Holds(sector, 6, "JFIF") || Holds(sector, 6, "Exif")) return HitKind::Jpeg;
  if (Holds(sector, 0, "RIFF") && Holds(sector, 8, "AVI")) return HitKind::Avi;
  if (CustomMatches(custom) && std::memcmp(sector, custom.data(), custom.size()) == 0)
    return HitKind::Custom;
  return HitKind::None;
}

// An int, so that -1 differs from every byte value, 0xFF included.
int CustomFirstByte(const Signature& custom) { return CustomMatches(custom) ? custom[0] : -1; }

}  // namespace salvorin::recovery
