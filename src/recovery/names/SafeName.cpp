/*
 * Turns arbitrary bytes into a name that can be used as a single file name. SafeFileName replaces
 * bad bytes and characters first, so that the later steps work on valid UTF-8, then trims the end,
 * guards device names and cuts to the length allowed. NumberedName puts the number in front and
 * gives SafeFileName only the room that is left.
 */
#include "recovery/names/SafeName.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace salvorin::recovery::names {
namespace {

constexpr char kReplacement = '_';
// Kept whole when a name is cut; a longer "extension" is part of the name.
constexpr std::size_t kMostExtensionBytes = 16;

// The length of the UTF-8 sequence at `at`, or 0 when it is none (cut, overlong, a surrogate).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // ASCII is answered here. The lead bytes 0xC0 and 0xC1 could only start overlong forms and fall
  // through to 0, as does a continuation byte standing alone.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  // The lead byte alone does not settle these cases: E0 80 80 decodes to 0, ED A0 80 to the
  // surrogate 0xD800, and F4 90 80 80 to 0x110000.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

bool RefusedCharacter(unsigned char c) {
  constexpr std::string_view kRefused = "/\\:*?\"<>|";
  return c < 0x20 || c == 0x7F || kRefused.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string Replaced(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = Utf8Length(name, at);
    if (length == 0 || (length == 1 && RefusedCharacter(static_cast<unsigned char>(name[at])))) {
      // Only one byte is skipped, so reading resumes at the very next one and a valid character
      // after a broken sequence is kept.
      safe += kReplacement;
      ++at;
      continue;
    }
    safe.append(name.substr(at, length));
    at += length;
  }
  return safe;
}

void DropTrailingDotsAndBlanks(std::string& name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

// Windows opens these as devices whatever extension follows them.
bool IsDeviceName(std::string_view name) {
  // "com7.tar.gz" is judged by "com7" and matches; "COM0" and "COM10" do not.
  const std::string_view base = name.substr(0, name.find('.'));
  std::string upper(base);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(kDevices.begin(), kDevices.end(), upper) != kDevices.end()) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// The longest head of `text` of at most `bytes` bytes that ends between characters.
std::string_view HeadWithin(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // `text[end]` is the first byte left out. If it continues a character, the cut moves back to
  // that character's lead byte, which is left out too.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string CutTo(const std::string& name, std::size_t mostBytes) {
  if (name.size() <= mostBytes) return name;
  const std::size_t dot = name.rfind('.');
  // A leading dot starts the name, not an extension, and the extension must leave at least one
  // byte for the rest. With 252 bytes allowed, a 300-byte name ending in ".JPG" keeps its first
  // 248 bytes and those four.
  const bool keepsExtension = dot != std::string::npos && dot > 0 &&
                              name.size() - dot <= kMostExtensionBytes &&
                              name.size() - dot < mostBytes;
  if (!keepsExtension) return std::string(HeadWithin(name, mostBytes));
  const std::string_view extension = std::string_view(name).substr(dot);
  return std::string(HeadWithin(name, mostBytes - extension.size())) + std::string(extension);
}

}  // namespace

std::string SafeFileName(std::string_view name, std::size_t mostBytes) {
  std::string safe = Replaced(name);
  DropTrailingDotsAndBlanks(safe);
  if (safe.empty()) return safe;
  // Done before the cut, so that the added character counts towards the limit.
  if (IsDeviceName(safe)) safe.insert(safe.begin(), kReplacement);
  safe = CutTo(safe, mostBytes);
  // The cut may have left a dot or a blank at the end.
  DropTrailingDotsAndBlanks(safe);
  return safe;
}

std::string NumberedName(std::string_view number, std::string_view originalName) {
  std::string prefix(number);
  prefix += ' ';
  // Keeps the subtraction below from reaching zero or wrapping. For "17 " it leaves 252 bytes.
  if (prefix.size() >= kMostNameBytes) return {};
  const std::string safe = SafeFileName(originalName, kMostNameBytes - prefix.size());
  return safe.empty() ? std::string() : prefix + safe;
}

}  // namespace salvorin::recovery::names
