/*
 * Pins the edge cases of turning counts into percentages and grouped text, and of turning hex text
 * into signature bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "recovery/text/NumberFormat.h"
#include "recovery/kinds/Signatures.h"

namespace salvorin::recovery {
namespace {

TEST(CalcPercent, RoundsHalvesToEvenAndNeverClamps) {
  struct Case {
    std::int64_t done, total, percent;
  };
  // 505 of 1000 is 50.5 and goes down to the even 50, while 515 is 51.5 and goes up to 52. A total
  // of 0 gives 0 instead of dividing.
  const Case cases[] = {
      {505, 1000, 50},  {515, 1000, 52},   {1, 3, 33},      {2, 3, 67},
      {1024, 512, 200}, {512, -1, -51200}, {0, 1000, 0},    {7, 0, 0},
      {std::int64_t{1} << 50, std::int64_t{1} << 51, 50},  // sizes beyond 4 GiB
  };
  for (const Case& c : cases)
    EXPECT_EQ(CalcPercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST(FormatNumber, GroupsThousandsWithTheGivenSeparator) {
  struct Case {
    std::int64_t value;
    const char* separator;
    const char* text;
  };
  // Zero gives empty text, not "0". The smallest 64-bit value is here because its magnitude does
  // not fit the type once negated.
  const Case cases[] = {
      {0, ",", ""},
      {7, ",", "7"},
      {999, ",", "999"},
      {1000, ",", "1,000"},
      {5120512, ",", "5,120,512"},
      {8225280000, ".", "8.225.280.000"},
      {1234567, "\u202F", "1\u202F234\u202F567"},
      {-1, ",", "-1"},
      {-1234, ",", "-1,234"},
      {std::numeric_limits<std::int64_t>::min(), ",", "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, c.separator), c.text);
}

TEST(ParseHexSignature, ConvertsPairsUntilTheFirstBadOne) {
  // The seventeenth digit has no partner and is dropped.
  EXPECT_EQ(ParseHexSignature("D0cf11E0A1B11AE1F"),
            (Signature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}));
  // Reading stops at G, so the valid ff after it is not picked up.
  EXPECT_EQ(ParseHexSignature("0aG1ff"), (Signature{0x0A}));
  EXPECT_EQ(ParseHexSignature("7"), Signature{});
}

}  // namespace
}  // namespace salvorin::recovery
