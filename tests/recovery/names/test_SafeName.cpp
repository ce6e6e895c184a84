// Names from a card made into file names that stay in the output folder and that Windows, FAT and
// exFAT outputs hold.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "recovery/names/SafeName.h"

namespace salvorin::recovery::names {
namespace {

TEST(SafeNames, StayInTheFolderAndAreHeldEverywhere) {
  const std::pair<const char*, const char*> cases[] = {
      {"IMG_0042.JPG", "IMG_0042.JPG"},
      {"Ünïcödé 写真.jpg", "Ünïcödé 写真.jpg"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"..\\..\\boot.ini", ".._.._boot.ini"},
      {"..", ""},
      {".", ""},
      {" . . ", ""},
      {"a\x01\x1f\x7f" "b.jpg", "a___b.jpg"},
      {"what?<is>:this*|\".jpg", "what__is__this___.jpg"},
      {"photo.jpg. . ", "photo.jpg"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"com7.jpg", "_com7.jpg"},
      {"COM0.jpg", "COM0.jpg"},
      {"CONSOLE.jpg", "CONSOLE.jpg"},
      {"bad\xff\xfe utf8\xc3.jpg", "bad__ utf8_.jpg"},
      {"\xed\xa0\x80surrogate", "___surrogate"},
      {"\xc0\xafoverlong", "__overlong"}};
  for (const auto& [original, safe] : cases) EXPECT_EQ(SafeFileName(original), safe) << original;
}

TEST(SafeNames, LongNamesAreCutBeforeTheirExtensionBetweenCharacters) {
  const std::string longName = std::string(300, 'a') + ".jpg";
  const std::string cut = SafeFileName(longName);
  EXPECT_EQ(cut.size(), kMostNameBytes);
  EXPECT_EQ(cut, std::string(kMostNameBytes - 4, 'a') + ".jpg");

  // Three bytes a character: a cut never splits one.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "写";
  const std::string cutWide = SafeFileName(wide + ".jpg", 20);
  EXPECT_EQ(cutWide, "写写写写写.jpg");
  EXPECT_EQ(SafeFileName(std::string(300, 'b'), 10), std::string(10, 'b'));
}

TEST(SafeNames, TheNumberComesFirstAndTheWholeNameFits) {
  EXPECT_EQ(NumberedName("17", "IMG_0042.JPG"), "17 IMG_0042.JPG");
  EXPECT_EQ(NumberedName("17", "../x"), "17 .._x");
  EXPECT_EQ(NumberedName("17", ".."), "");
  // The number makes a device name harmless, and the name's length counts the number's.
  EXPECT_EQ(NumberedName("3", "CON"), "3 _CON");
  const std::string numbered = NumberedName("12345", std::string(400, 'x') + ".mp4");
  EXPECT_EQ(numbered.size(), kMostNameBytes);
  EXPECT_TRUE(numbered.starts_with("12345 x"));
  EXPECT_TRUE(numbered.ends_with("x.mp4"));
}

}  // namespace
}  // namespace salvorin::recovery::names
