/*
 * Turns the user's hex text into bytes and words the faults in it or in the extension. Parsing
 * reports nothing itself, so HexSignatureFault has to be asked to learn of a bad digit.
 */
#include "recovery/kinds/Signatures.h"

#include <cstring>

#include "platform/Platform.h"
#include "recovery/text/Messages.h"

namespace salvorin::recovery {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Signature ParseHexSignature(std::string_view hex) {
  Signature bytes;
  // Takes whole pairs only: "4D5" gives the single byte 4 * 16 + 13 = 77.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::string HexSignatureFault(std::string_view hex) {
  // Positions are told from 1, so "12G4" is faulted at 3.
  for (std::size_t i = 0; i < hex.size(); ++i)
    if (HexDigit(hex[i]) < 0)
      return messages::NotAHexDigitAt(i + 1);
  if (hex.size() / 2 > static_cast<std::size_t>(kSectorSize))
    return messages::SignatureTooLong(2 * kSectorSize);
  return {};
}

std::string CustomExtensionFault(std::string_view extension) {
  // "/" separates folders on every system, the native delimiter (a backslash on Windows) too.
  const char separators[] = {'/', platform::kPathDelimiter, '\0'};
  // The closing zero only ends the set of separators; it is not searched for.
  if (extension.find_first_of(separators) == std::string_view::npos) return {};
  return messages::kSeparatorInExtension;
}

}  // namespace salvorin::recovery
