#include "recovery/kinds/Signatures.h"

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

}  // namespace

Signature ParseHexSignature(std::string_view hex) {
  Signature bytes;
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

}  // namespace salvorin::recovery
