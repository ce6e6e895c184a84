/*
 * Converts whole strings between UTF-8 and UTF-16LE, one code point at a time. Each public
 * function loops over its input: a decoder returns a code point and the number of input bytes it
 * took, an appender writes that code point in the other encoding, and the loop advances by that
 * length. Ill-formed input decodes to U+FFFD with a length of at least one, so the loops always
 * move on. No state is kept between calls.
 */
#include "files/Utf16Le.h"

#include <optional>

namespace salvorin::files {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kFirstBeyondBmp = 0x10000;
constexpr char16_t kHighSurrogate = 0xD800;
constexpr char16_t kLowSurrogate = 0xDC00;

struct Decoded {
  char32_t codePoint;
  std::size_t length;  // in bytes of the input
};

// A UTF-8 lead byte: the length of its sequence and the range its second byte must lie in. The
// narrower ranges after E0, ED, F0 and F4 rule out over-long forms, surrogates and values beyond
// U+10FFFF.
struct Lead {
  std::size_t length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

// ED must be tested before the E1 to EF range, which would otherwise let encoded surrogates
// through. Continuation bytes, C0, C1 and F5 upward start no sequence and give nullopt.
std::optional<Lead> LeadOf(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return Lead{2, 0x80, 0xBF};
  if (byte == 0xE0) return Lead{3, 0xA0, 0xBF};
  if (byte == 0xED) return Lead{3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return Lead{3, 0x80, 0xBF};
  if (byte == 0xF0) return Lead{4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return Lead{4, 0x80, 0xBF};
  if (byte == 0xF4) return Lead{4, 0x80, 0x8F};
  return std::nullopt;
}

bool Continues(const Lead& lead, std::size_t index, unsigned char byte) {
  if (index == 1) return byte >= lead.secondLow && byte <= lead.secondHigh;
  return byte >= 0x80 && byte <= 0xBF;
}

Decoded DecodeUtf8(std::string_view text, std::size_t at) {
  const auto first = static_cast<unsigned char>(text[at]);
  if (first < 0x80) return {first, 1};
  const std::optional<Lead> lead = LeadOf(first);
  if (!lead) return {kReplacement, 1};
  // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for a length of 2, 3 or 4.
  char32_t codePoint = first & (0xFFu >> (lead->length + 1));
  std::size_t length = 1;
  while (length < lead->length && at + length < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at + length]);
    // The failing byte is not consumed: E2 82 41 gives one U+FFFD of length 2, then 41 is decoded
    // as "A".
    if (!Continues(*lead, length, byte)) break;
    codePoint = (codePoint << 6) | (byte & 0x3Fu);
    ++length;
  }
  return {length == lead->length ? codePoint : kReplacement, length};
}

void AppendUnit(std::string& out, char32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

void AppendUtf16Le(std::string& out, char32_t codePoint) {
  if (codePoint < kFirstBeyondBmp) {
    AppendUnit(out, codePoint);
    return;
  }
  const char32_t offset = codePoint - kFirstBeyondBmp;
  // U+1F600 leaves offset 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00.
  AppendUnit(out, kHighSurrogate + (offset >> 10));
  AppendUnit(out, kLowSurrogate + (offset & 0x3FF));
}

char16_t UnitAt(std::string_view bytes, std::size_t at) {
  // Where char is signed, a byte from 0x80 up would sign-extend without these casts and spoil the
  // other half of the unit.
  return static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

bool IsSurrogate(char16_t unit) { return unit >= kHighSurrogate && unit <= 0xDFFF; }
bool IsHighSurrogate(char16_t unit) { return unit >= kHighSurrogate && unit < kLowSurrogate; }
bool IsLowSurrogate(char16_t unit) { return unit >= kLowSurrogate && unit <= 0xDFFF; }

// Needs at least one whole unit at `at`.
Decoded DecodeUtf16Le(std::string_view bytes, std::size_t at) {
  const char16_t unit = UnitAt(bytes, at);
  if (!IsSurrogate(unit)) return {unit, 2};
  if (IsHighSurrogate(unit) && at + 3 < bytes.size()) {
    const char16_t low = UnitAt(bytes, at + 2);
    if (IsLowSurrogate(low))
      return {kFirstBeyondBmp + ((unit - kHighSurrogate) << 10) + (low - kLowSurrogate), 4};
  }
  // Takes the unpaired unit alone, so the one after it is decoded in its own right.
  return {kReplacement, 2};
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < kFirstBeyondBmp) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace

std::string Utf8ToUtf16Le(std::string_view utf8) {
  std::string bytes;
  // Enough for any input: one byte gives at most one two-byte unit, and a four-byte sequence gives
  // a four-byte pair.
  bytes.reserve(2 * utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const Decoded decoded = DecodeUtf8(utf8, at);
    AppendUtf16Le(bytes, decoded.codePoint);
    at += decoded.length;
  }
  return bytes;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string utf8;
  // A two-byte unit becomes at most three UTF-8 bytes; the U+FFFD for an odd last byte may still
  // make the string grow.
  utf8.reserve(bytes.size() + bytes.size() / 2);
  std::size_t at = 0;
  while (at + 1 < bytes.size()) {
    const Decoded decoded = DecodeUtf16Le(bytes, at);
    AppendUtf8(utf8, decoded.codePoint);
    at += decoded.length;
  }
  if (at < bytes.size()) AppendUtf8(utf8, kReplacement);
  return utf8;
}

}  // namespace salvorin::files
