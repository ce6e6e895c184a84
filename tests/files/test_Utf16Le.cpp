/*
 * Checks the conversion between UTF-8 and UTF-16LE in both directions, at the bounds of each
 * encoded length and with ill-formed input. UTF-16 is held as raw bytes in a std::string, low byte
 * first, so literals with zero bytes need the s suffix or they would end at the first zero.
 * Neither direction reports an error: what cannot be decoded becomes U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>

#include "files/Utf16Le.h"

namespace salvorin::files {
namespace {

using namespace std::string_literals;

const std::string kReplacementUtf16 = "\xFD\xFF";
const std::string kReplacementUtf8 = "\xEF\xBF\xBD";

TEST(Utf16LeTest, EncodesEveryLengthOfUtf8AtItsBounds) {
  // The lowest and highest code points of each length, from U+007F to U+10FFFF. U+D7FF and U+E000
  // lie directly on either side of the surrogates.
  const std::string text =
      "\x7F"s + "\xC2\x80" + "\xDF\xBF" + "\xE0\xA0\x80" + "\xED\x9F\xBF" + "\xEE\x80\x80" +
      "\xEF\xBF\xBF" + "\xF0\x90\x80\x80" + "\xF4\x8F\xBF\xBF";
  const std::string units = "\x7F\0\x80\0\xFF\x07\x00\x08\xFF\xD7\x00\xE0\xFF\xFF"s +
                            "\x00\xD8\x00\xDC"s + "\xFF\xDB\xFF\xDF"s;
  EXPECT_EQ(Utf8ToUtf16Le(text), units);
  EXPECT_EQ(Utf16LeToUtf8(units), text);
}

// Each ill-formed part becomes one U+FFFD and the letters around it survive.
TEST(Utf16LeTest, IllFormedUtf8BecomesReplacementCharacters) {
  // A truncated but valid beginning, such as F0 9F 98, counts as one part. In ED A0 80 the second
  // byte may not follow ED, so each of the three bytes is replaced separately.
  const struct {
    const char* label;
    std::string text;
    int replacements;
  } cases[] = {
      {"stray continuation", "\x80", 1},
      {"two stray continuations", "\x80\xBF", 2},
      {"lead without its continuation", "\xC3", 1},
      {"truncated four-byte form", "\xF0\x9F\x98", 1},
      {"over-long slash", "\xC0\xAF", 2},
      {"over-long three-byte form", "\xE0\x80\xAF", 3},
      {"encoded surrogate", "\xED\xA0\x80", 3},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 4},
      {"no lead at all", "\xFF", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string expected = "a\0"s;
    for (int i = 0; i < c.replacements; ++i) expected += kReplacementUtf16;
    expected += "z\0"s;
    EXPECT_EQ(Utf8ToUtf16Le("a" + c.text + "z"), expected);
  }
}

TEST(Utf16LeTest, UnpairedSurrogatesAndAnOddByteBecomeReplacementCharacters) {
  const struct {
    const char* label;
    std::string units;
    std::string text;
  } cases[] = {
      {"high surrogate last", "a\0\x3D\xD8"s, "a" + kReplacementUtf8},
      {"high surrogate before a letter", "\x3D\xD8z\0"s, kReplacementUtf8 + "z"},
      {"low surrogate alone", "\x00\xDEz\0"s, kReplacementUtf8 + "z"},
      {"pair the wrong way round", "\x00\xDE\x3D\xD8"s, kReplacementUtf8 + kReplacementUtf8},
      {"odd byte last", "a\0z"s, "a" + kReplacementUtf8},
      {"one byte only", "z", kReplacementUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Utf16LeToUtf8(c.units), c.text);
  }
}

}  // namespace
}  // namespace salvorin::files
