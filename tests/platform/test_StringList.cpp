/*
 * Checks that the string list splits text at its delimiter and nowhere else, and that items keep
 * their objects. The split cases set a delimiter, assign the text and compare the items read back
 * by index.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/StringList.h"

namespace salvorin::platform {
namespace {

std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> items;
  for (std::int32_t i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
  return items;
}

struct SplitCase {
  char delimiter;
  std::string text;
  std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a case by its text.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class DelimitedTextTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(DelimitedTextTest, SplitsAtTheDelimiterOnly) {
  TStringList list;
  // Assigning delimited text must replace this item and not append to it.
  list.Add("old");
  list.SetDelimiter(GetParam().delimiter);
  list.SetDelimitedText(GetParam().text);
  EXPECT_EQ(Items(list), GetParam().expected);
}

// Quotes, commas and blanks are ordinary characters here. A delimiter at either end yields an
// empty item, but empty text yields no items at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, DelimitedTextTest,
    ::testing::Values(SplitCase{'\\', "C:\\a\\b\\", {"C:", "a", "b", ""}},
                      SplitCase{'\\', "C:\\My Files\\ x \\", {"C:", "My Files", " x ", ""}},
                      SplitCase{'/', "/tmp/a", {"", "tmp", "a"}},
                      SplitCase{'/', "plain", {"plain"}},
                      SplitCase{'/', "a\"b,c\"/d", {"a\"b,c\"", "d"}},
                      SplitCase{'/', "", {}}));

TEST(StringList, ItemsCarryTheirObjectsAndRefuseBadIndexes) {
  TStringList list;
  EXPECT_EQ(list.Delimiter(), ',');
  EXPECT_EQ(list.AddObject("folder", 1), 0);
  EXPECT_EQ(list.Add("file"), 1);
  EXPECT_EQ(list.Objects(0), 1);
  EXPECT_EQ(list.Objects(1), 0);
  EXPECT_THROW(list.Strings(2), EStringListError);
  EXPECT_THROW(list.Objects(-1), EStringListError);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace salvorin::platform
