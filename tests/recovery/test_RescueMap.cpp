/*
 * Exercises the map that records which byte ranges of a source have been read, which failed and
 * which are still to do. Ranges marked in memory must split and join into the smallest list of
 * blocks; that list must survive being written as text and parsed again, and a save over an
 * existing file must load back equal. Malformed text has to be refused with a message that names
 * the line at fault.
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
  // The range at 1536 has the same status as the one at 0 but does not touch it, so the Bad sector
  // between keeps them apart as two blocks.
  map.Mark(1024, 512, Bad);
  map.Mark(1536, 1024, Finished);
  map.Mark(4096, 512, Bad);
  EXPECT_EQ(map.Blocks(), (std::vector<MapBlock>{{0, 1024, Finished},
                                                 {1024, 512, Bad},
                                                 {1536, 1024, Finished},
                                                 {2560, 1536, NonTried},
                                                 {4096, 512, Bad},
                                                 {4608, 3584, NonTried}}));
  EXPECT_EQ(map.ToRead(false), (std::vector<MapBlock>{{2560, 1536, NonTried},
                                                      {4608, 3584, NonTried}}));
  // With Bad blocks included, the sector at 4096 is joined with its untried neighbours and handed
  // out as NonTried: 1536 + 512 + 3584 = 5632 bytes. The one at 1024 lies between Finished blocks
  // and stays a block of its own.
  EXPECT_EQ(map.ToRead(true), (std::vector<MapBlock>{{1024, 512, Bad},
                                                     {2560, 5632, NonTried}}));

  map.Mark(1024, 512, Finished);  // a retried sector that read
  // Runs from 2560 to 8192 and so covers the Bad sector at 4096 as well; a later mark replaces
  // whatever statuses lay beneath it.
  map.Mark(2560, 5632, Finished);
  EXPECT_EQ(map.Blocks(), (std::vector<MapBlock>{{0, 8192, Finished}}));
  // The map grows to 9216 + 512 = 9728 bytes, and the 1024 bytes skipped between the old end and
  // the mark become a NonTried block, so the blocks still leave no hole.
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

  // The position and status passed here are the reader's current ones, not a block; the comparison
  // below covers the blocks alone.
  const std::string text = map.Text(1536, NonTried);
  EXPECT_NE(text.find("0x00000000  0x00000200  +\n0x00000200  0x00000200  ?\n"
                      "0x00000400  0x00000200  -\n0x00000600  0x00000400  ?\n"),
            std::string::npos)
      << text;
  std::string error;
  const auto parsed = RescueMap::Parse(text, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->Blocks(), map.Blocks());
}

TEST(RescueMapTest, ParsingAcceptsDecimalAndCommentsAndNamesTheBadLine) {
  std::string error;
  // The first line that is neither blank nor a comment is the current position and status, here
  // with a third field that is tolerated. 0x400 is 1024, where the decimal block before it ends.
  const auto map = RescueMap::Parse(
      "# a comment\n\n2048 + 1\n#      pos        size  status\n0 1024 +\n0x400 1024 -\n", error);
  ASSERT_TRUE(map) << error;
  EXPECT_EQ(map->Size(), 2048);
  EXPECT_EQ(map->BytesWith(Bad), 1024);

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
    // The same string serves every case, so a failing parse must replace the message left by the
    // one before.
    EXPECT_FALSE(RescueMap::Parse(c.text, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(MapFileTest, SavingReplacesTheMapWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string name = (dir.path() / "card.map").string();
  WriteAll(name, "an older map");
  RescueMap map(4096);
  map.Mark(0, 2048, Finished);
  recovery::MapFile file(name);
  std::string error;

  ASSERT_TRUE(file.Save(map, 2048, NonTried, error)) << error;

  const auto loaded = recovery::LoadMapFile(name, error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(loaded->Blocks(), map.Blocks());
  EXPECT_FALSE(fs::exists(name + ".tmp"));
  // A file that does not exist gives no map but leaves the error empty, so an empty error alone
  // does not mean that a map was loaded.
  EXPECT_FALSE(recovery::LoadMapFile((dir.path() / "none.map").string(), error));
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace salvorin::testing
