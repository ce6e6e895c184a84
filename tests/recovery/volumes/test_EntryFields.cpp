// The packed times and the names of directory entries, where the cards made by the fixture
// script cannot reach: offsets west of UTC, impossible dates, names no path can hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recovery/volumes/EntryFields.h"

namespace salvorin::recovery::volumes {
namespace {

// Packs seven bits of years since 1980, four of month and five of day: 14 July 2019 gives 39 << 9
// | 7 << 5 | 14 = 0x4EEE. Nothing is checked, so the tests can also pack a month 13.
std::uint16_t Date(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// Seconds are stored halved, so 10:11:12 gives 10 << 11 | 11 << 5 | 6 = 0x5166. An odd second is
// lost here and has to come from the hundredths.
std::uint16_t Time(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

TEST(EntryFields, PackedTimes) {
  struct Case {
    const char* what;
    std::uint16_t date, time;
    std::uint8_t tenMilliseconds;
    std::optional<EntryTime> expected;
  };
  // The hundredths reach from 0 to 199 because they cover the two seconds of a step: 199 adds 1.99
  // s to 12 s and gives 13 s and 990 ms.
  const Case cases[] = {
      {"plain", Date(2019, 7, 14), Time(10, 11, 12), 0, EntryTime{2019, 7, 14, 10, 11, 12, 0}},
      {"hundredths past the even second", Date(2019, 7, 14), Time(10, 11, 12), 199,
       EntryTime{2019, 7, 14, 10, 11, 13, 990}},
      {"last day FAT can write", Date(2107, 12, 31), Time(23, 59, 58), 0,
       EntryTime{2107, 12, 31, 23, 59, 58, 0}},
      {"no date written", 0, Time(10, 11, 12), 0, std::nullopt},
      {"month 13", Date(2019, 13, 1), 0, 0, std::nullopt},
      {"31 April", Date(2019, 4, 31), 0, 0, std::nullopt},
      {"hour 24", Date(2019, 4, 1), Time(24, 0, 0), 0, std::nullopt},
      {"hundredths past 1.99 s", Date(2019, 4, 1), 0, 200, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PackedTime(c.date, c.time, c.tenMilliseconds), c.expected) << c.what;
}

// The top bit says that the offset is valid; the lower seven are a signed count of quarter hours.
// 0xEC leaves 108, which is 108 - 128 = -20, and -20 * 15 = -300 minutes.
TEST(EntryFields, UtcOffsetsEastAndWest) {
  EXPECT_EQ(UtcOffsetMinutes(0x88), 120);   // valid, +8 quarters
  EXPECT_EQ(UtcOffsetMinutes(0xEC), -300);  // valid, -20 quarters: five hours west
  EXPECT_EQ(UtcOffsetMinutes(0x80), 0);
  EXPECT_EQ(UtcOffsetMinutes(0x08), std::nullopt);  // the writer did not say
}

TEST(EntryFields, NamesThatCannotBeOnePartOfAPath) {
  // Lays the units out low byte first, as they stand in a directory entry.
  const auto utf16 = [](const std::u16string& text) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t unit : text) {
      bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
  };
  EXPECT_EQ(Utf16Name(utf16(u"Café 写真.jpg")).text, "Café 写真.jpg");
  EXPECT_FALSE(Utf16Name(utf16(u"Café 写真.jpg")).unsafe);
  // Separators, a control character, "..", the empty name and half a surrogate pair. The last
  // literal is split so that its "b" is not read as part of the hex escape.
  for (const std::u16string& bad :
       {std::u16string(u"a/b.jpg"), std::u16string(u"a\\b.jpg"), std::u16string(u"a\tb.jpg"),
        std::u16string(u".."), std::u16string(),
        std::u16string(u"a\xD800"
                       u"b.jpg")})
    EXPECT_TRUE(Utf16Name(utf16(bad)).unsafe);
  EXPECT_EQ(OemToUtf8("CAF\x90"), "CAFÉ");
}

}  // namespace
}  // namespace salvorin::recovery::volumes
