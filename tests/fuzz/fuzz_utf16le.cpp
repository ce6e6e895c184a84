// Text between UTF-8 and UTF-16LE, the input read as either, against a reference that decodes by
// the bits alone: a sequence stands while some well-formed sequence could still begin with what
// was read, so each ill-formed part (the longest start of a well-formed sequence, or one byte)
// becomes one U+FFFD. Well-formed text also comes back unchanged.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "files/Utf16Le.h"

namespace {

using salvorin::fuzz::Require;
using CodePoints = std::vector<char32_t>;

constexpr char32_t kReplacement = 0xFFFD;

// Whether `have` bytes of a sequence of `length`, whose bits so far are `bits`, can still be
// completed to a well-formed one: not over-long, not a surrogate, not past U+10FFFF.
bool CanComplete(char32_t bits, unsigned length, unsigned have) {
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const unsigned missing = 6 * (length - have);
  const char32_t low = bits << missing;
  const char32_t high = low | ((char32_t{1} << missing) - 1);
  return high >= smallest[length] && low <= 0x10FFFF && !(low >= 0xD800 && high <= 0xDFFF);
}

CodePoints DecodeUtf8(std::string_view text) {
  CodePoints decoded;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const auto length = static_cast<unsigned>(std::countl_one(lead));
    if (length == 0) {
      decoded.push_back(lead);
      ++at;
      continue;
    }
    char32_t bits = lead & (0x7Fu >> length);
    if (length < 2 || length > 4 || !CanComplete(bits, length, 1)) {
      decoded.push_back(kReplacement);
      ++at;
      continue;
    }
    unsigned have = 1;
    while (have < length && at + have < text.size()) {
      const auto next = static_cast<unsigned char>(text[at + have]);
      const char32_t more = bits << 6 | (next & 0x3Fu);
      if ((next & 0xC0u) != 0x80u || !CanComplete(more, length, have + 1)) break;
      bits = more;
      ++have;
    }
    decoded.push_back(have == length ? bits : kReplacement);
    at += have;
  }
  return decoded;
}

CodePoints DecodeUtf16Le(std::string_view bytes) {
  CodePoints decoded;
  const auto unit = [&](std::size_t at) -> char32_t {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
  };
  std::size_t at = 0;
  for (; at + 1 < bytes.size(); at += 2) {
    const char32_t first = unit(at);
    const bool high = first >= 0xD800 && first <= 0xDBFF;
    const char32_t second = high && at + 3 < bytes.size() ? unit(at + 2) : 0;
    if (second >= 0xDC00 && second <= 0xDFFF) {
      decoded.push_back(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
      at += 2;
    } else {
      decoded.push_back(first >= 0xD800 && first <= 0xDFFF ? kReplacement : first);
    }
  }
  if (at < bytes.size()) decoded.push_back(kReplacement);
  return decoded;
}

std::string EncodeUtf8(const CodePoints& codePoints) {
  std::string text;
  for (const char32_t c : codePoints) {
    const unsigned length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (length == 1) {
      text += static_cast<char>(c);
      continue;
    }
    constexpr unsigned char kLeads[] = {0, 0, 0xC0, 0xE0, 0xF0};
    text += static_cast<char>(kLeads[length] | c >> 6 * (length - 1));
    for (unsigned i = length - 1; i-- > 0;) text += static_cast<char>(0x80 | (c >> 6 * i & 0x3F));
  }
  return text;
}

std::string EncodeUtf16Le(const CodePoints& codePoints) {
  std::string bytes;
  const auto put = [&](char32_t unit) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  };
  for (const char32_t c : codePoints) {
    if (c < 0x10000) {
      put(c);
    } else {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using salvorin::files::Utf16LeToUtf8;
  using salvorin::files::Utf8ToUtf16Le;
  // The input's own bytes, so that a read past them is caught.
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const CodePoints fromUtf8 = DecodeUtf8(input);
  const std::string utf16 = Utf8ToUtf16Le(input);
  Require(utf16 == EncodeUtf16Le(fromUtf8), "UTF-8 converts as the reference decodes it");
  Require((Utf16LeToUtf8(utf16) == input) == (EncodeUtf8(fromUtf8) == input),
          "UTF-8 comes back exactly when well-formed");

  const CodePoints fromUtf16 = DecodeUtf16Le(input);
  const std::string utf8 = Utf16LeToUtf8(input);
  Require(utf8 == EncodeUtf8(fromUtf16), "UTF-16LE converts as the reference decodes it");
  Require((Utf8ToUtf16Le(utf8) == input) == (EncodeUtf16Le(fromUtf16) == input),
          "UTF-16LE comes back exactly when well-formed");
  return 0;
}
