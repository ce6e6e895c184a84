// The reader of TIFF directories: the headers of the family, directories in both byte orders,
// every cut of the bytes, offsets past them, loops, and bytes that come in two spans; real camera
// files for the layout cameras write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "recovery/formats/TiffIfd.h"

namespace salvorin::recovery::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

// TIFF bytes laid out by hand, in either byte order.
class TiffMaker {
 public:
  // The byte order is fixed here for the maker's whole life. The calls chain and append at the
  // end, so the order of calls is the layout, and an offset written early has to be worked out
  // before its target exists.
  explicit TiffMaker(bool little) : little_(little) {}

  // Header replaces whatever was collected, so it has to be the first call. It leaves eight bytes:
  // two letters for the byte order, 42 in that order, and the offset of the first directory.
  TiffMaker& Header(std::uint32_t firstIfd) {
    bytes_ = little_ ? Bytes{'I', 'I', 42, 0} : Bytes{'M', 'M', 0, 42};
    return U32(firstIfd);
  }
  TiffMaker& U16(std::uint16_t v) {
    const auto lo = static_cast<std::uint8_t>(v), hi = static_cast<std::uint8_t>(v >> 8);
    bytes_.push_back(little_ ? lo : hi);
    bytes_.push_back(little_ ? hi : lo);
    return *this;
  }
  // The halves go out in the order of the file and U16 then orders the bytes inside each one. For
  // 0x01020304, II gives 04 03 02 01 and MM gives 01 02 03 04.
  TiffMaker& U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(little_ ? v : v >> 16));
    return U16(static_cast<std::uint16_t>(little_ ? v >> 16 : v));
  }
  TiffMaker& Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                   std::uint32_t value) {
    return U16(tag).U16(type).U32(count).U32(value);
  }
  // A SHORT value, which sits in the field's first two bytes.
  TiffMaker& ShortEntry(std::uint16_t tag, std::uint16_t value) {
    // Passing the value to Entry would work in II alone: in MM a 32-bit 640 is 00 00 02 80, which
    // puts the number in the last two bytes. Writing 16 bits and then a zero pair keeps it at the
    // front in both orders.
    U16(tag).U16(tiff_type::kShort).U32(1).U16(value);
    return U16(0);
  }
  // The closing zero byte counts towards an entry's length, which is why "NIKON" is declared with
  // 6 and the 19 characters of the date with 20.
  TiffMaker& Text(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
  }
  const Bytes& Made() const { return bytes_; }

 private:
  bool little_;
  Bytes bytes_;
};

constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kWidth = 0x0100;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;

// IFD0 at 8 (width, Make, Exif pointer) chained to IFD1 at 50 (width); the Make text at 68; the
// Exif IFD at 74, its date at 92.
Bytes Camera(bool little) {
  TiffMaker m(little);
  // A directory takes 2 bytes for its count, 12 for each entry and 4 for the next offset. With
  // three entries that is 42 bytes, so 8 + 42 = 50. Adding an entry shifts everything after it.
  const std::uint32_t ifd0 = 8, ifd1 = ifd0 + 2 + 3 * 12 + 4;  // 50
  const std::uint32_t make = ifd1 + 2 + 12 + 4;                 // 68
  const std::uint32_t exif = make + 6;                          // 74
  const std::uint32_t date = exif + 2 + 12 + 4;                 // 92
  m.Header(ifd0)
      .U16(3)
      .ShortEntry(kWidth, 640)
      .Entry(kMake, tiff_type::kAscii, 6, make)
      .Entry(tiff_tag::kExifIfd, tiff_type::kLong, 1, exif)
      .U32(ifd1);
  m.U16(1).ShortEntry(kWidth, 160).U32(0);
  m.Text("NIKON");
  m.U16(1).Entry(kDateTimeOriginal, tiff_type::kAscii, 20, date).U32(0);
  m.Text("2019:07:14 10:11:12");
  return m.Made();
}
// These repeat the offsets worked out inside Camera and have to change along with it. The date
// runs from 92 to 111, so the whole file is 112 bytes long.
constexpr std::uint64_t kIfd0 = 8, kIfd1 = 50, kMakeAt = 68, kExif = 74, kDateAt = 92;

// A refused header is a case without a layout. Besides unknown letters, these include an II mark
// followed by 42 in big-endian order and the reverse, so the magic has to agree with the byte
// order the letters announce.
TEST(TiffHeaders, TheFamilysMagicsInTheirByteOrders) {
  struct Case {
    const char* bytes;
    std::optional<TiffLayout> layout;
    bool little;
  };
  const Case cases[] = {
      {"II*\0\x08\0\0\0", TiffLayout::Tiff, true},  {"MM\0*\0\0\0\x08", TiffLayout::Tiff, false},
      {"IIRO\x08\0\0\0", TiffLayout::Orf, true},    {"IIRS\x08\0\0\0", TiffLayout::Orf, true},
      {"MMOR\0\0\0\x08", TiffLayout::Orf, false},   {"IIU\0\x08\0\0\0", TiffLayout::Rw2, true},
      {"II\0*\x08\0\0\0", std::nullopt, true},      {"MM*\0\0\0\0\x08", std::nullopt, false},
      {"IM*\0\x08\0\0\0", std::nullopt, true},
      {"\xFF\xD8\xFF\xE1\0\0\0\0", std::nullopt, true},
  };
  // ReadTiffHeader gets a bare pointer with no length, so each literal spells out the full eight
  // bytes of a header.
  for (const Case& c : cases) {
    const auto header = ReadTiffHeader(reinterpret_cast<const std::uint8_t*>(c.bytes));
    ASSERT_EQ(header.has_value(), c.layout.has_value()) << c.bytes;
    if (!header) continue;
    EXPECT_EQ(header->layout, *c.layout) << c.bytes;
    EXPECT_EQ(header->firstIfd, 8u) << c.bytes;
    // The bytes 1, 2 read as 0x0201 in little-endian order and 0x0102 in big-endian order, which
    // shows that the header carries a working byte order and not just a layout.
    const std::uint8_t two[] = {1, 2};
    EXPECT_EQ(header->order.U16(two), c.little ? 0x0201 : 0x0102) << c.bytes;
  }
}

TEST(TiffDirectories, ChainSubDirectoryAndValuesInEitherByteOrder) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    const Bytes bytes = Camera(little);
    const auto tiff = TiffReader::Open(JoinedBytes(bytes));
    ASSERT_TRUE(tiff);
    const auto ifd0 = tiff->Directory(tiff->Header().firstIfd);
    ASSERT_TRUE(ifd0);
    EXPECT_EQ(ifd0->offset, kIfd0);
    EXPECT_EQ(ifd0->count, 3);
    EXPECT_TRUE(ifd0->Whole());

    const IfdEntry width = tiff->Entry(*ifd0, 0);
    EXPECT_EQ(width.tag, kWidth);
    EXPECT_TRUE(width.InField());
    std::uint8_t value[2];
    // CopyValue hands over the bytes as they stand in the file: 640 is 80 02 in II and 02 80 in
    // MM. The number appears once the file's own order is applied.
    ASSERT_TRUE(tiff->CopyValue(width, 2, value));
    EXPECT_EQ(tiff->Order().U16(value), 640);

    const auto make = tiff->Find(*ifd0, kMake);
    ASSERT_TRUE(make);
    // Six bytes do not fit the four-byte field, so the field holds an offset and the value is
    // found there. The width above, with its two bytes, stays in the field.
    EXPECT_EQ(tiff->Value(*make).where, IfdValue::Where::At);
    EXPECT_EQ(tiff->Value(*make).offset, kMakeAt);
    EXPECT_EQ(tiff->Text(*make, 32), "NIKON");
    // The second argument caps the length of the text; a longer text is shortened to it, not
    // refused.
    EXPECT_EQ(tiff->Text(*make, 3), "NIK");

    EXPECT_EQ(tiff->Next(*ifd0), kIfd1);
    const auto ifd1 = tiff->Directory(kIfd1);
    ASSERT_TRUE(ifd1);
    EXPECT_EQ(ifd1->count, 1);
    // A zero offset is a real answer meaning the chain ends here. It differs from an empty result,
    // which the test of cut files expects when the next field itself is missing.
    EXPECT_EQ(tiff->Next(*ifd1), 0u);

    const auto pointer = tiff->Find(*ifd0, tiff_tag::kExifIfd);
    ASSERT_TRUE(pointer);
    const auto exif = tiff->Directory(pointer->FieldNumber(tiff->Order()));
    ASSERT_TRUE(exif);
    EXPECT_EQ(exif->offset, kExif);
    const auto date = tiff->Find(*exif, kDateTimeOriginal);
    ASSERT_TRUE(date);
    EXPECT_EQ(tiff->Value(*date).offset, kDateAt);
    EXPECT_EQ(tiff->Text(*date, 64), "2019:07:14 10:11:12");
    // Find looks in the directory it is given: Make stands in IFD0, and the Exif directory does
    // not inherit it.
    EXPECT_FALSE(tiff->Find(*exif, kMake));
  }
}

// Cut at every byte: each field is either read whole or said to lie outside, never read in part.
TEST(TiffDirectories, CutShortAtEachField) {
  const Bytes whole = Camera(true);
  // The sizes run from an empty file to the full 112 bytes. Each stage below is reached once the
  // one before it is present, and the continue statements skip checks that have nothing to stand
  // on yet.
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    SCOPED_TRACE(size);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    const auto tiff = TiffReader::Open(JoinedBytes(cut));
    ASSERT_EQ(tiff.has_value(), size >= 8);
    if (!tiff) continue;
    const auto ifd0 = tiff->Directory(kIfd0);
    ASSERT_EQ(ifd0.has_value(), size >= kIfd0 + 2);
    if (!ifd0) continue;
    EXPECT_EQ(ifd0->count, 3);  // what it says, whatever is at hand
    // At 33 bytes, (33 - 10) / 12 gives one entry; at 34 it gives two. The subtraction is unsigned
    // and would wrap below 10, but such sizes have already been left behind by the continue above.
    EXPECT_EQ(ifd0->entriesAtHand, std::min<std::size_t>(3, (size - kIfd0 - 2) / 12));
    // The next offset occupies bytes 46 to 49, so it is complete exactly when the file reaches 50,
    // where IFD1 would begin.
    EXPECT_EQ(ifd0->nextAtHand, size >= kIfd1);
    EXPECT_EQ(tiff->Next(*ifd0).has_value(), size >= kIfd1);
    const auto make = tiff->Find(*ifd0, kMake);
    // Make is the second entry, so it needs 8 + 2 + 24 = 34 bytes. From 34 to 73 the entry is
    // found while its text, which ends at 74, still counts as outside.
    ASSERT_EQ(make.has_value(), size >= kIfd0 + 2 + 24);
    if (!make) continue;
    EXPECT_EQ(tiff->Value(*make).where,
              size >= kMakeAt + 6 ? IfdValue::Where::At : IfdValue::Where::Outside);
    EXPECT_EQ(tiff->Text(*make, 32).has_value(), size >= kMakeAt + 6);
    std::uint8_t text[6];
    EXPECT_EQ(tiff->CopyValue(*make, 6, text), size >= kMakeAt + 6);
  }
}

TEST(TiffDirectories, OffsetsPastTheBytesOrIntoTheHeader) {
  TiffMaker m(false);
  m.Header(8)
      .U16(3)
      .Entry(kMake, tiff_type::kAscii, 6, 0xFFFFFFF0)         // its end past 2^32
      .Entry(0x0111, tiff_type::kLong, 0x40000000, 8)          // gigabytes of values
      .Entry(tiff_tag::kExifIfd, tiff_type::kLong, 1, 0x7FFF)  // a directory past the end
      .U32(4);                                                 // the next one inside the header
  const Bytes bytes = m.Made();
  const auto tiff = TiffReader::Open(JoinedBytes(bytes));
  ASSERT_TRUE(tiff);
  const auto ifd = tiff->Directory(8);
  ASSERT_TRUE(ifd);
  EXPECT_TRUE(ifd->Whole());
  const IfdEntry make = tiff->Entry(*ifd, 0);
  EXPECT_EQ(tiff->Value(make).where, IfdValue::Where::Outside);
  EXPECT_FALSE(tiff->Text(make, 32));
  const IfdEntry strips = tiff->Entry(*ifd, 1);
  // 0x40000000 LONGs of four bytes make exactly 2^32 bytes. In 32 bits that product is 0, which
  // would pass for a tiny value that fits the field, so the size has to be held in something
  // wider.
  EXPECT_EQ(tiff->Value(strips).where, IfdValue::Where::Outside);
  EXPECT_FALSE(tiff->Text(strips, SIZE_MAX));
  std::uint8_t four[4];
  // Seven bytes are asked of a six-byte value with room for four. The call has to refuse before it
  // writes anything.
  EXPECT_FALSE(tiff->CopyValue(make, 7, four)) << "more than the value holds";
  EXPECT_FALSE(tiff->Directory(tiff->Entry(*ifd, 2).FieldNumber(tiff->Order())));
  // The next offset can be dereferenced because the directory is whole. It is 4, inside the eight
  // bytes of the header, where no directory can start.
  EXPECT_FALSE(tiff->Directory(*tiff->Next(*ifd))) << "a directory over the header";
  EXPECT_FALSE(tiff->Directory(0));
  // Adding the two bytes of a count to this offset wraps round to 1, so a bounds test made by
  // plain addition would let it through.
  EXPECT_FALSE(tiff->Directory(UINT64_MAX));
}

// Directories that point back at each other: a walk that notes each visit stops where the loop
// closes, and after kMostIfds directories however they are chained.
TEST(TiffDirectories, LoopsEndWhereTheyClose) {
  TiffMaker m(true);
  m.Header(8).U16(1).ShortEntry(kWidth, 1).U32(26);  // IFD0 at 8, next at 26
  m.U16(1).ShortEntry(kWidth, 2).U32(8);             // IFD1 at 26, next IFD0 again
  const Bytes bytes = m.Made();
  const auto tiff = TiffReader::Open(JoinedBytes(bytes));
  ASSERT_TRUE(tiff);
  IfdVisits visits;
  std::vector<std::uint64_t> walked;
  std::optional<std::uint32_t> next = tiff->Header().firstIfd;
  // Note records the offset as well as judging it, so it comes last, after the missing and zero
  // cases. Here 8 and 26 are each First, then 8 comes back as Again and the walk ends with two
  // directories.
  while (next && *next != 0 && visits.Note(*next) == IfdVisits::Visit::First) {
    const auto ifd = tiff->Directory(*next);
    ASSERT_TRUE(ifd);
    walked.push_back(ifd->offset);
    next = tiff->Next(*ifd);
  }
  EXPECT_EQ(walked, (std::vector<std::uint64_t>{8, 26}));

  IfdVisits many;
  for (std::uint64_t offset = 8; offset < 8 + kMostIfds; ++offset)
    ASSERT_EQ(many.Note(offset), IfdVisits::Visit::First);
  // The record is full at this point. An offset already in it is still reported as a repeat, while
  // a new one is turned away for the number.
  EXPECT_EQ(many.Note(8), IfdVisits::Visit::Again);
  EXPECT_EQ(many.Note(8 + kMostIfds), IfdVisits::Visit::TooMany);
}

// A sector and the bytes after it read as the file, split anywhere: the same directories, entries
// and texts as the bytes in one span.
TEST(TiffDirectories, TwoSpansReadAsOne) {
  const Bytes bytes = Camera(false);
  const std::span<const std::uint8_t> all(bytes);
  // Both ends are included, so the first or the second span is also tried empty.
  for (std::size_t split = 0; split <= bytes.size(); ++split) {
    SCOPED_TRACE(split);
    const auto tiff = TiffReader::Open(JoinedBytes(all.first(split), all.subspan(split)));
    ASSERT_TRUE(tiff);
    const auto ifd0 = tiff->Directory(kIfd0);
    ASSERT_TRUE(ifd0);
    EXPECT_TRUE(ifd0->Whole());
    EXPECT_EQ(tiff->Text(*tiff->Find(*ifd0, kMake), 32), "NIKON");
    const auto exif = tiff->Directory(kExif);
    ASSERT_TRUE(exif);
    EXPECT_EQ(tiff->Text(*tiff->Find(*exif, kDateTimeOriginal), 64), "2019:07:14 10:11:12");
    // The date covers bytes 92 to 111. A split at 92 or before leaves it whole in the second span,
    // one at 112 whole in the first. Between those no single span can hold it, yet Text above
    // still has to read it.
    const bool inOne = split >= kDateAt + 20 || split <= kDateAt;
    EXPECT_EQ(tiff->Bytes().Span(kDateAt, 20).has_value(), inOne);
  }
}

// The environment variable SALVORIN_FIXTURES has to be set and name the folder that holds samples,
// or the camera files cannot be found.
std::string SampleFile(const std::string& name) {
  return salvorin::testing::ReadAll(std::string(std::getenv("SALVORIN_FIXTURES")) + "/samples/" +
                                    name);
}

TEST(TiffDirectories, CameraFilesMakersAndChains) {
  struct Case {
    const char* file;
    TiffLayout layout;
    const char* make;
  };
  for (const Case& c : {Case{"Nikon.nef", TiffLayout::Tiff, "NIKON CORPORATION"},
                        Case{"DNG.dng", TiffLayout::Tiff, "Canon"},
                        Case{"CanonRaw.cr2", TiffLayout::Tiff, "Canon"},
                        Case{"Panasonic.rw2", TiffLayout::Rw2, "Panasonic"}}) {
    SCOPED_TRACE(c.file);
    const std::string file = SampleFile(c.file);
    const auto tiff = TiffReader::Open(
        JoinedBytes({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}));
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->Header().layout, c.layout);
    const auto ifd0 = tiff->Directory(tiff->Header().firstIfd);
    ASSERT_TRUE(ifd0);
    EXPECT_TRUE(ifd0->Whole());
    const auto make = tiff->Find(*ifd0, kMake);
    ASSERT_TRUE(make);
    EXPECT_EQ(tiff->Text(*make, 64), c.make);
    IfdVisits visits;
    std::size_t chain = 0;
    // IFD0 is read before the loop, so chain counts the directories after it. A repeated offset,
    // or more directories than the record admits, fails the Note check and ends the test.
    for (auto next = tiff->Next(*ifd0); next && *next != 0; ++chain) {
      ASSERT_EQ(visits.Note(*next), IfdVisits::Visit::First);
      const auto ifd = tiff->Directory(*next);
      ASSERT_TRUE(ifd && ifd->Whole());
      next = tiff->Next(*ifd);
    }
    EXPECT_LT(chain, kMostIfds);
  }
}

}  // namespace
}  // namespace salvorin::recovery::formats
