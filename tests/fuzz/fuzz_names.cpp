// What a card gives the names and dates of rescued files: any bytes as a directory's name become a
// file name of the output folder, and any bytes as a photo's head or a clip are read within their
// bounds for the day they record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "recovery/names/FileDates.h"
#include "recovery/names/SafeName.h"

namespace {

using salvorin::fuzz::Require;

// Goes from character to character by the lead byte: 0xE2 0x82 0xAC has the lead 0xE2, so a length
// of 3, then two bytes of the form 10xxxxxx, and the walk moves on by 3.
bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // Unsigned, since where char is signed a byte from 0x80 up would be negative and pass for
    // ASCII.
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80   ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 0;
    // A length of 0 is a continuation byte with no lead before it. The end is tested before the
    // loop below, which reads up to length - 1 bytes further.
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    at += length;
  }
  return true;
}

// An empty result is accepted for any original; the empty() tests also keep back() off an empty
// string.
void CheckName(std::string_view original) {
  const std::string safe = salvorin::recovery::names::NumberedName("17", original);
  Require(safe.size() <= salvorin::recovery::names::kMostNameBytes, "a name fits the folder");
  Require(safe.empty() || safe.starts_with("17 "), "the number comes first");
  Require(safe.find_first_of("/\\:*?\"<>|") == std::string::npos, "no separator, no refused mark");
  for (const char c : safe)
    Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "no control character");
  Require(safe.empty() || (safe.back() != '.' && safe.back() != ' '), "no trailing dot or blank");
  Require(IsUtf8(safe), "UTF-8 only");
}

// No date at all is a valid answer; only a date given is held to its ranges.
void CheckDate(const std::optional<salvorin::recovery::names::EntryTime>& t) {
  if (!t) return;
  Require(t->year >= 1970 && t->year <= 9999, "a year of clips and photos");
  Require(t->month >= 1 && t->month <= 12 && t->day >= 1 && t->day <= 31, "a calendar day");
  Require(t->hour <= 23 && t->minute <= 59 && t->second <= 59, "a time of day");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  CheckName({reinterpret_cast<const char*>(data), size});
  CheckDate(salvorin::recovery::names::PhotoTakenAt(bytes));
  const salvorin::recovery::names::ReadAt read = [bytes](std::int64_t offset,
                                                         std::span<std::uint8_t> into) {
    Require(offset >= 0 && static_cast<std::size_t>(offset) <= bytes.size(),
            "reads within the clip");
    // Of 10 bytes, a read of 4 at offset 8 gives 2, and one at offset 10 gives 0. The offset is
    // checked first, as past the size this subtraction would wrap round and the copy would run
    // beyond the clip.
    const std::size_t count =
        std::min(into.size(), bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(into.data(), bytes.data() + offset, count);
    return count;
  };
  CheckDate(salvorin::recovery::names::ClipMadeAt(read, static_cast<std::int64_t>(size)));
  return 0;
}
