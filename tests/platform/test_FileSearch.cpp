/*
 * Checks MatchesMask, which takes the name first and the mask second: a star stands for any run of
 * characters, even none, a question mark for one, brackets for themselves, and letter case counts.
 */
#include <gtest/gtest.h>

#include "platform/linux/FileSearch.h"

namespace salvorin::platform::linux_backend {
namespace {

TEST(MatchesMask, FollowsTheWindowsWildcards) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  };
  // "abcabd" needs the star to try again: "*ab?" fits at the first "ab" but leaves "abd" over, and
  // only the second "ab" reaches the end.
  for (const Case c : {Case{"pic.jpg", "*.jpg", true}, Case{"pic.jpg.bak", "*.jpg", false},
                       Case{"a.b.jpg", "*.*.jpg", true}, Case{"1.jpg", "?.jpg", true},
                       Case{"12.jpg", "?.jpg", false}, Case{"PIC.JPG", "*.jpg", false},
                       Case{"[1].jpg", "[1].jpg", true}, Case{"", "*", true},
                       Case{"abcabd", "*ab?", true}, Case{"abc", "a*c*", true}})
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

}  // namespace
}  // namespace salvorin::platform::linux_backend
