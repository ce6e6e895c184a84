// The fields that FAT and exFAT directory entries share in form: packed dates and times, names
// in the OEM code page or in UTF-16, read into what a listing shows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "recovery/volumes/DirectoryEntry.h"

namespace salvorin::recovery::volumes {

// A packed date and time (FAT's and exFAT's form) with `tenMilliseconds` more (0 to 199);
// nullopt when no time was written or the fields cannot be a time.
std::optional<EntryTime> PackedTime(std::uint16_t date, std::uint16_t time,
                                    std::uint8_t tenMilliseconds = 0);

// exFAT's UTC offset byte: minutes east of UTC when its valid bit is set.
std::optional<int> UtcOffsetMinutes(std::uint8_t field);

struct DecodedName {
  std::string text;  // UTF-8
  bool unsafe = false;
};

// A short name's bytes in the OEM code page most cards were written under (437).
std::string OemToUtf8(std::string_view bytes);

// A name in UTF-16LE bytes; an unpaired surrogate becomes U+FFFD and makes the name unsafe.
DecodedName Utf16Name(std::span<const std::uint8_t> bytes);

// A name that cannot be used as it is as one part of a path: empty, "." or "..", or holding a
// separator or a control character.
bool IsUnsafeName(std::string_view utf8);

}  // namespace salvorin::recovery::volumes
