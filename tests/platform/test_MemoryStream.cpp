/*
 * Checks how the memory stream moves its position, grows and stops at its end, and that failed
 * file calls leave its content alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "platform/MemoryStream.h"

namespace salvorin::platform {
namespace {

std::string ContentOf(TMemoryStream& stream) {
  return std::string(stream.Memory(), static_cast<std::size_t>(stream.Size()));
}

TEST(MemoryStreamTest, WritingPastTheEndFillsTheGapWithZeros) {
  TMemoryStream stream;
  EXPECT_EQ(stream.Write("ab", 2), 2);
  // Moving past the end does not fail; the write at 4 then makes the size 5, with zeros in bytes 2
  // and 3.
  EXPECT_EQ(stream.Seek(2, SeekOrigin::Current), 4);
  EXPECT_EQ(stream.Write("z", 1), 1);
  EXPECT_EQ(ContentOf(stream), std::string("ab\0\0z", 5));
}

TEST(MemoryStreamTest, ReadsStopAtTheEnd) {
  TMemoryStream stream;
  stream.Write("abc", 3);
  char buffer[8] = {};
  EXPECT_EQ(stream.Seek(-2, SeekOrigin::End), 1);
  EXPECT_EQ(stream.Read(buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "bc");
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  stream.SetPosition(10);
  EXPECT_EQ(stream.Read(buffer, 8), 0);
}

TEST(MemoryStreamTest, PositionBeforeTheStartIsRefused) {
  TMemoryStream stream;
  stream.Write("abc", 3);
  // 3 - 4 would be position -1, so Seek returns -1 as its refusal and the position stays where the
  // write left it.
  EXPECT_EQ(stream.Seek(-4, SeekOrigin::End), -1);
  EXPECT_EQ(stream.Position(), 3);
}

TEST(MemoryStreamTest, FileThatCannotBeOpenedLeavesTheContent) {
  testing::TempDir dir;
  TMemoryStream stream;
  stream.Write("kept", 4);
  EXPECT_THROW(stream.LoadFromFile(dir / "missing"), EFOpenError);
  EXPECT_THROW(stream.SaveToFile(dir / "no folder/file"), EFCreateError);
  EXPECT_EQ(ContentOf(stream), "kept");
}

}  // namespace
}  // namespace salvorin::platform
