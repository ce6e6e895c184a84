/*
 * Checks the map of which bytes of a source were read, failed or are still to try. Marks change a
 * list of blocks that covers the source without gaps or overlaps, and neighbours of one status are
 * joined. The same blocks are then taken through the text form and back, and through a file on
 * disk. Positions and sizes are in bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "recovery/reading/RescueMap.h"

namespace salvorin::testing {
namespace {

namespace fs = std::filesystem;
using recovery::BlockStatus;
using recovery::MapBlock;
using recovery::RescueMap;
using enum recovery::BlockStatus;

TEST(RescueMapTest, MarkingSplitsAndJoinsBlocks) {
  RescueMap map(8192);
  EXPECT_EQ(map.Blocks(), (std::vector<MapBlock>{{0, 8192, NonTried}}));

  map.Mark(0, 1024, Finished);
  map.Mark(1024, 512, Bad);
  map.Mark(1536, 1024, Finished);
  map.Mark(4096, 512, Bad);
  EXPECT_EQ(map.Blocks(), (std::vector<MapBlock>{{0, 1024, Finished},
                                                 {1024, 512, Bad},
                                                 {1536, 1024, Finished},
                                                 {2560, 1536, NonTried},
                                                 {4096, 512, Bad},
                                                 {4608, 3584, NonTried}}));
  // Without retries only untried blocks are returned. With them the bad block at 4096 is joined to
  // its untried neighbours, 1536 + 512 + 3584 = 5632 bytes, while the one at 1024 stands alone
  // between finished blocks and stays Bad.
  EXPECT_EQ(map.ToRead(false), (std::vector<MapBlock>{{2560, 1536, NonTried},
                                                      {4608, 3584, NonTried}}));
  EXPECT_EQ(map.ToRead(true), (std::vector<MapBlock>{{1024, 512, Bad},
                                                     {2560, 5632, NonTried}}));

  map.Mark(1024, 512, Finished);  // a retried sector that read
  map.Mark(2560, 5632, Finished);
  EXPECT_EQ(map.Blocks(), (std::vector<MapBlock>{{0, 8192, Finished}}));
  // The map grows to 9216 + 512 = 9728 bytes, and the 1024 bytes skipped in between become an
  // untried block, so the list still has no gap.
  map.Mark(9216, 512, Bad);  // past the reported end
  EXPECT_EQ(map.Blocks(), (std::vector<MapBlock>{{0, 8192, Finished},
                                                 {8192, 1024, NonTried},
                                                 {9216, 512, Bad}}));
  EXPECT_EQ(map.Size(), 9728);
}

TEST(RescueMapTest, TextParsesBackToTheSameBlocks) {
  RescueMap map(5 * 512);
  map.Mark(0, 512, Finished);
  map.Mark(1024, 512, Bad);

  // The position and status passed here go into the text's line for the current state, not into
  // the blocks, so they do not affect the comparison after parsing.
  const std::string text = map.Text(1536, NonTried);
  EXPECT_NE(text.find("0x00000000  0x00000200  +\n0x00000200  0x00000200  ?\n"
                      "0x00000400  0x00000200  -\n0x00000600  0x00000400  ?\n"),
            std::string::npos)
      << text;
  const auto parsed = RescueMap::Parse(text);
  ASSERT_FALSE(parsed.Failed()) << parsed.Why().Text();
  EXPECT_EQ(parsed.Value().Blocks(), map.Blocks());
}

TEST(RescueMapTest, ParsingAcceptsDecimalAndCommentsAndNamesTheBadLine) {
  // The first line that is neither blank nor a comment is the current state, here with a third
  // field that other cases do without. Decimal and hexadecimal mix: 0x400 is 1024, just where the
  // block before it ends.
  const auto map = RescueMap::Parse(
      "# a comment\n\n2048 + 1\n#      pos        size  status\n0 1024 +\n0x400 1024 -\n");
  ASSERT_FALSE(map.Failed()) << map.Why().Text();
  EXPECT_EQ(map.Value().Size(), 2048);
  EXPECT_EQ(map.Value().BytesWith(Bad), 1024);

  // The last two cases overflow differently: 99999999999999999999 does not fit in 64 bits at all,
  // while 0x7FFFFFFFFFFFFFFF fits as a size but not once the start at 512 is added.
  const struct {
    const char* text;
    const char* error;
  } broken[] = {
      {"", "no current position and status"},
      {"x ?\n", "line 1: not the current position and status"},
      {"0 ?\n0 512 +\n1024 512 +\n", "line 3: the block does not start where the one before it ends"},
      {"0 ?\n0 512 x\n", "line 2: not a block (position, size, status)"},
      {"0 ?\n0 0 +\n", "line 2: not a block (position, size, status)"},
      {"0 ?\n0 99999999999999999999 +\n", "line 2: not a block (position, size, status)"},
      {"0 ?\n0 512 +\n512 0x7FFFFFFFFFFFFFFF -\n",
       "line 3: the block runs past the largest position there can be"},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.text);
    const auto parsed = RescueMap::Parse(c.text);
    EXPECT_TRUE(parsed.Failed());
    EXPECT_EQ(parsed.Why().Text(), c.error);
  }
}

TEST(MapFileTest, SavingReplacesTheMapWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string name = (dir.path() / "card.map").string();
  // This text is no valid map, so the load below succeeds only if the save replaced it.
  WriteAll(name, "an older map");
  RescueMap map(4096);
  map.Mark(0, 2048, Finished);
  recovery::MapFile file(name);

  const recovery::Fault saving = file.Save(map, 2048, NonTried);
  ASSERT_FALSE(saving) << saving.Text();

  const auto loaded = recovery::LoadMapFile(name);
  ASSERT_FALSE(loaded.Failed()) << loaded.Why().Text();
  ASSERT_TRUE(loaded.Value());
  EXPECT_EQ(loaded.Value()->Blocks(), map.Blocks());
  EXPECT_FALSE(fs::exists(name + ".tmp"));
  // A map file that does not exist is no failure: the result holds an empty value, which callers
  // must tell apart from a loaded map.
  const auto none = recovery::LoadMapFile((dir.path() / "none.map").string());
  EXPECT_FALSE(none.Failed());
  EXPECT_FALSE(none.Value());
}

}  // namespace
}  // namespace salvorin::testing
