/*
 * Turns the raw fields of directory entries into usable values: packed dates, UTC offsets and
 * names. Fields that are unset or out of range give nullopt, while names are always decoded to
 * UTF-8, from code page 437 or UTF-16LE. Utf16Name also judges whether its name is unsafe;
 * OemToUtf8 does not, so that check is a separate call to IsUnsafeName.
 */
#include "recovery/volumes/EntryFields.h"

#include <array>

#include "files/Utf16Le.h"

namespace salvorin::recovery::volumes {
namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kOemHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Encodes a single unit in one to three bytes, for example 0x00E9 as C3 A9. Surrogate pairs are
// not joined here, which suffices because the code page table holds none.
void AppendUtf8(std::string& out, char16_t unit) {
  if (unit < 0x80) {
    out += static_cast<char>(unit);
  } else if (unit < 0x800) {
    out += static_cast<char>(0xC0 | (unit >> 6));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  }
}

bool IsHighSurrogate(std::uint16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

bool HasUnpairedSurrogate(std::span<const std::uint8_t> bytes) {
  const std::size_t count = bytes.size() / 2;
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (IsLowSurrogate(unit(i))) return true;
    if (!IsHighSurrogate(unit(i))) continue;
    if (i + 1 == count || !IsLowSurrogate(unit(i + 1))) return true;
    // Steps over the low half of a valid pair, which the next round would otherwise report as
    // unpaired.
    ++i;
  }
  return false;
}

bool DayFits(int month, int day) {
  constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested first, which keeps the index into kDays in range. The year is not
  // considered, so 29 February passes in any year.
  return month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1];
}

}  // namespace

std::optional<EntryTime> PackedTime(std::uint16_t date, std::uint16_t time,
                                    std::uint8_t tenMilliseconds) {
  // Seconds are stored in steps of two, and this field adds 0 to 1.99 seconds in units of 10 ms,
  // hence the limit of 199.
  if (date == 0 || tenMilliseconds > 199) return std::nullopt;
  EntryTime t;
  // Date 0x5A21 gives year 1980 + 45, month 1, day 1. Time 0x6C3D with 150 in the third field
  // gives 13:33, 58 + 1 seconds and 500 ms.
  t.year = 1980 + (date >> 9);
  t.month = (date >> 5) & 0x0F;
  t.day = date & 0x1F;
  t.hour = time >> 11;
  t.minute = (time >> 5) & 0x3F;
  t.second = (time & 0x1F) * 2 + tenMilliseconds / 100;
  t.millisecond = tenMilliseconds % 100 * 10;
  // The bit fields can hold more than a clock shows: a seconds field of 30 would make 60 and is
  // refused.
  if (!DayFits(t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  return t;
}

std::optional<int> UtcOffsetMinutes(std::uint8_t field) {
  if (!(field & 0x80)) return std::nullopt;
  // The low seven bits are a signed count of quarter hours: 0x84 gives 4, so 60 minutes, and 0xFC
  // gives 124 - 128 = -4, so -60.
  const int quarters = (field & 0x40) ? (field & 0x7F) - 128 : (field & 0x7F);
  return quarters * 15;
}

std::string OemToUtf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // char may be signed, so the cast keeps the table index from going negative; byte 0x82 reads
    // entry 2.
    const auto byte = static_cast<std::uint8_t>(c);
    AppendUtf8(out, byte < 0x80 ? char16_t{byte} : kOemHigh[byte - 0x80]);
  }
  return out;
}

DecodedName Utf16Name(std::span<const std::uint8_t> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()),
                             bytes.size() & ~std::size_t{1});
  DecodedName name{files::Utf16LeToUtf8(raw), false};
  // Surrogates are checked in the raw units because valid UTF-8 cannot express an unpaired one.
  name.unsafe = HasUnpairedSurrogate(bytes) || IsUnsafeName(name.text);
  return name;
}

bool IsUnsafeName(std::string_view utf8) {
  if (utf8.empty() || utf8 == "." || utf8 == "..") return true;
  for (const char c : utf8) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Testing single bytes is enough: UTF-8 builds its multi-byte characters from bytes of 0x80
    // and above, so a match is a real control character or separator.
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return true;
  }
  return false;
}

}  // namespace salvorin::recovery::volumes
