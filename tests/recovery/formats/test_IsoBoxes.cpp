// ISO boxes: one header at a time against the parent that holds it, the children of a container,
// and the paths down a real movie's index.
#include "recovery/formats/IsoBoxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/MadeBytes.h"

namespace salvorin::testing {
namespace {

using namespace recovery::formats;

Bytes Type(const char (&type)[5]) { return Bytes(type, type + 4); }

// A box of `type` with a 32-bit size field of `size` and `body`.
Bytes Box(std::uint32_t size, const char (&type)[5], const Bytes& body = {}) {
  return Joined({BigEndian(size, 4), Type(type), body});
}

// A box with a 64-bit size of `size`.
Bytes LongBox(std::uint64_t size, const char (&type)[5], const Bytes& body = {}) {
  return Joined({BigEndian(1, 4), Type(type), BigEndian(size, 8), body});
}

// Bytes in memory that remember the farthest byte asked of them.
class WatchedBytes {
 public:
  explicit WatchedBytes(const Bytes& bytes) : bytes_(bytes) {}
  bool Copy(std::uint64_t offset, std::size_t count, std::uint8_t* out) const {
    farthest_ = std::max(farthest_, offset + count);
    return bytes_.Copy(offset, count, out);
  }
  std::uint64_t Farthest() const { return farthest_; }

 private:
  SpanBytes bytes_;
  mutable std::uint64_t farthest_ = 0;
};

TEST(IsoBoxes, OneBoxAgainstItsParent) {
  const Bytes user(16, 0xAB);
  const struct {
    const char* what;
    Bytes bytes;
    std::uint64_t parentEnd;
    BoxFault fault;
    std::uint64_t end = 0;
    std::uint64_t bodyOffset = 0;
  } cases[] = {
      {"a 32-bit size", Box(12, "free", {1, 2, 3, 4}), 12, BoxFault::None, 12, 8},
      {"a 64-bit size", LongBox(24, "mdat", Bytes(8, 0)), 24, BoxFault::None, 24, 16},
      {"an empty body", Box(8, "free"), 100, BoxFault::None, 8, 8},
      {"a size of 0 runs to the parent's end", Box(0, "mdat", Bytes(40, 0)), 30,
       BoxFault::None, 30, 8},
      {"a uuid box's own type", Box(28, "uuid", Joined({user, Bytes(4, 0)})), 28,
       BoxFault::None, 28, 24},
      {"a uuid box with a 64-bit size", LongBox(32, "uuid", user), 32, BoxFault::None, 32, 32},
      {"no bytes", {}, 100, BoxFault::CutShort},
      {"cut in its size", {0, 0, 0}, 100, BoxFault::CutShort},
      {"cut in its type", {0, 0, 0, 12, 'f', 'r'}, 100, BoxFault::CutShort},
      {"cut in its 64-bit size", Joined({BigEndian(1, 4), Type("mdat"), {0, 0, 0}}), 100,
       BoxFault::CutShort},
      {"cut in a uuid box's own type", Box(28, "uuid", Bytes(10, 0)), 28, BoxFault::CutShort},
      {"smaller than its header", Box(7, "free", Bytes(8, 0)), 100, BoxFault::TooSmall},
      {"a 64-bit size smaller than its header", LongBox(15, "mdat", Bytes(8, 0)), 100,
       BoxFault::TooSmall},
      {"a 64-bit size of 0 runs nowhere", LongBox(0, "mdat", Bytes(8, 0)), 100,
       BoxFault::TooSmall},
      {"a uuid box too small for its own type", Box(20, "uuid", user), 100, BoxFault::TooSmall},
      // What lies within the parent of a box that runs past it, as of a file cut short.
      {"past its parent", Box(13, "free", Bytes(8, 0)), 12, BoxFault::Overruns, 12, 8},
      {"a 64-bit size past its parent", LongBox(25, "mdat", Bytes(16, 0)), 24,
       BoxFault::Overruns, 24, 16},
      {"a 64-bit size of all ones", LongBox(~std::uint64_t{0}, "mdat"), 100, BoxFault::Overruns,
       100, 16},
      {"its parent ends in its header", Box(8, "free"), 7, BoxFault::Overruns},
      {"its parent ends in its 64-bit size", LongBox(16, "mdat"), 12, BoxFault::Overruns},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WatchedBytes bytes(c.bytes);
    const BoxRead read = ReadBox(bytes, 0, c.parentEnd);
    EXPECT_LE(bytes.Farthest(), c.parentEnd) << "read past its parent";
    ASSERT_EQ(read.fault, c.fault);
    if (c.end == 0) continue;
    EXPECT_EQ(read.box.offset, 0u);
    EXPECT_EQ(read.box.end, c.end);
    EXPECT_EQ(read.box.bodyOffset, c.bodyOffset);
    if (read.box.type == FourCc("uuid")) {
      EXPECT_EQ(Bytes(read.box.userType.begin(), read.box.userType.end()), user);
    }
  }
}

// The header alone, as a scan reads the top level: a size of 0 is told from a 64-bit size of 0.
TEST(IsoBoxes, HeaderAsWritten) {
  const auto toTheEnd = ReadBoxHeader(SpanBytes(Box(0, "mdat")), 0);
  ASSERT_TRUE(toTheEnd);
  EXPECT_TRUE(toTheEnd->RunsToEnd());
  EXPECT_FALSE(toTheEnd->HoldsItsHeader());
  const Bytes zeroLong = LongBox(0, "mdat");
  const auto longZero = ReadBoxHeader(SpanBytes(zeroLong), 0);
  ASSERT_TRUE(longZero);
  EXPECT_FALSE(longZero->RunsToEnd());
  EXPECT_EQ(longZero->headerLength, 16u);
  const Bytes cut = LongBox(40, "mdat");
  EXPECT_FALSE(ReadBoxHeader(SpanBytes(std::span(cut).first(15)), 0));
}

std::vector<std::uint32_t> TypesOf(BoxWalk<SpanBytes>& walk) {
  std::vector<std::uint32_t> types;
  while (const auto box = walk.Next()) types.push_back(box->type);
  return types;
}

TEST(IsoBoxes, WalkTheChildrenOfAContainer) {
  const Bytes children = Joined({Box(8, "free"), LongBox(20, "skip", Bytes(4, 0)),
                                 Box(9, "wide", {0}), Box(0, "mdat", Bytes(5, 0))});
  const Bytes moov = Box(static_cast<std::uint32_t>(8 + children.size()), "moov", children);
  const SpanBytes bytes(moov);
  const std::uint64_t end = moov.size();
  const std::vector<std::uint32_t> all = {FourCc("free"), FourCc("skip"), FourCc("wide"),
                                          FourCc("mdat")};

  BoxWalk whole(bytes, {8, end}, kMostChildBoxes);
  EXPECT_EQ(TypesOf(whole), all);
  EXPECT_EQ(whole.Fault(), BoxFault::None);

  BoxWalk counted(bytes, {8, end}, 2);
  EXPECT_EQ(TypesOf(counted).size(), 2u);
  EXPECT_EQ(counted.Fault(), BoxFault::None);

  // A parent that ends inside its third child: the walk stops there and says why.
  BoxWalk shortParent(bytes, {8, 8 + 8 + 20 + 4}, kMostChildBoxes);
  EXPECT_EQ(TypesOf(shortParent).size(), 2u);
  EXPECT_EQ(shortParent.Fault(), BoxFault::Overruns);

  // Bytes that end before the parent does.
  const Bytes cut(moov.begin(), moov.begin() + 8 + 8 + 5);
  const SpanBytes cutBytes(cut);
  BoxWalk cutShort(cutBytes, {8, end}, kMostChildBoxes);
  EXPECT_EQ(TypesOf(cutShort).size(), 1u);
  EXPECT_EQ(cutShort.Fault(), BoxFault::CutShort);

  EXPECT_EQ(FindChild(bytes, {8, end}, FourCc("wide"))->offset, 8u + 8 + 20);
  EXPECT_FALSE(FindChild(bytes, {8, end}, FourCc("trak")));
}

Bytes ReadSample(const std::string& name) {
  std::ifstream in(std::string(std::getenv("SALVORIN_FIXTURES")) + "/samples/" + name,
                   std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An old QuickTime movie from a camera: two tracks, each with its sample tables, as a rebuild of
// a clip walks them.
TEST(IsoBoxes, PathsDownARealMoviesIndex) {
  const Bytes movie = ReadSample("QuickTime.mov");
  ASSERT_EQ(movie.size(), 3871u);
  const SpanBytes bytes(movie);
  const BoxSpan file{0, movie.size()};

  const auto mvhd = FindPath(bytes, file, {FourCc("moov"), FourCc("mvhd")});
  ASSERT_TRUE(mvhd);
  EXPECT_EQ(mvhd->offset, 8u);
  EXPECT_EQ(mvhd->Size(), 108u);

  const auto moov = FindChild(bytes, file, FourCc("moov"));
  ASSERT_TRUE(moov);
  std::vector<std::uint64_t> chunkOffsets, sampleSizes;
  BoxWalk tracks(bytes, moov->Body(), kMostChildBoxes);
  while (const auto box = tracks.Next()) {
    if (box->type != FourCc("trak")) continue;
    const auto stbl =
        FindPath(bytes, box->Body(), {FourCc("mdia"), FourCc("minf"), FourCc("stbl")});
    ASSERT_TRUE(stbl);
    chunkOffsets.push_back(FindChild(bytes, stbl->Body(), FourCc("stco"))->offset);
    sampleSizes.push_back(FindChild(bytes, stbl->Body(), FourCc("stsz"))->offset);
  }
  EXPECT_EQ(tracks.Fault(), BoxFault::None);
  EXPECT_EQ(chunkOffsets, (std::vector<std::uint64_t>{1280, 1762}));
  EXPECT_EQ(sampleSizes, (std::vector<std::uint64_t>{664, 1742}));

  EXPECT_FALSE(FindPath(bytes, file, {FourCc("moov"), FourCc("trak"), FourCc("stbl")}));
  // Cut inside the second track: the first track's tables are still found.
  const SpanBytes cut{std::span(movie).first(1700)};
  const auto firstStbl = FindPath(cut, file, {FourCc("moov"), FourCc("trak"), FourCc("mdia"),
                                              FourCc("minf"), FourCc("stbl")});
  ASSERT_TRUE(firstStbl);
  EXPECT_EQ(firstStbl->offset, 490u);
}

}  // namespace
}  // namespace salvorin::testing
