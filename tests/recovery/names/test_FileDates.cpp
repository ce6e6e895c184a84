// The day a photo or a clip records of itself: Exif's DateTimeOriginal, MP4's mvhd creation time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../kinds/KindTesting.h"
#include "recovery/names/FileDates.h"

namespace salvorin::recovery::names {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A JPEG's head with an APP1 Exif segment whose Exif IFD holds `date` and, if given, `offset`.
class ExifPhoto {
 public:
  explicit ExifPhoto(bool little) : little_(little) {}

  Bytes Head(const std::string& date, const std::string& offset = {}) const {
    Bytes tiff = little_ ? Bytes{'I', 'I', 42, 0} : Bytes{'M', 'M', 0, 42};
    Put32(tiff, 8);  // IFD0
    // IFD0: the Exif IFD's pointer alone.
    Put16(tiff, 1);
    Entry(tiff, 0x8769, 4, 1, 26);
    Put32(tiff, 0);
    // The Exif IFD at 26, its texts after it.
    const std::uint16_t count = offset.empty() ? 1 : 2;
    const std::uint32_t texts = 26 + 2 + 12u * count + 4;
    Put16(tiff, count);
    Entry(tiff, 0x9003, 2, static_cast<std::uint32_t>(date.size() + 1), texts);
    if (!offset.empty())
      Entry(tiff, 0x9011, 2, static_cast<std::uint32_t>(offset.size() + 1),
            texts + static_cast<std::uint32_t>(date.size() + 1));
    Put32(tiff, 0);
    tiff.insert(tiff.end(), date.begin(), date.end());
    tiff.push_back(0);
    if (!offset.empty()) {
      tiff.insert(tiff.end(), offset.begin(), offset.end());
      tiff.push_back(0);
    }
    Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0};  // an APP0 before it, as JFIF files have
    const std::size_t length = 2 + 6 + tiff.size();
    jpeg.insert(jpeg.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                             static_cast<std::uint8_t>(length)});
    for (const char c : std::string("Exif\0\0", 6)) jpeg.push_back(static_cast<std::uint8_t>(c));
    jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0, 2});
    return jpeg;
  }

 private:
  void Put16(Bytes& b, std::uint16_t v) const {
    const auto lo = static_cast<std::uint8_t>(v & 0xFF), hi = static_cast<std::uint8_t>(v >> 8);
    b.push_back(little_ ? lo : hi);
    b.push_back(little_ ? hi : lo);
  }
  void Put32(Bytes& b, std::uint32_t v) const {
    Put16(b, static_cast<std::uint16_t>(little_ ? v : v >> 16));
    Put16(b, static_cast<std::uint16_t>(little_ ? v >> 16 : v));
  }
  void Entry(Bytes& b, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
             std::uint32_t value) const {
    Put16(b, tag);
    Put16(b, type);
    Put32(b, count);
    Put32(b, value);
  }
  bool little_;
};

EntryTime Time(int y, int mo, int d, int h, int mi, int s, std::optional<int> offset = {}) {
  EntryTime t{y, mo, d, h, mi, s, 0, offset};
  return t;
}

TEST(PhotoDates, DateTimeOriginalInEitherByteOrder) {
  for (const bool little : {true, false}) {
    const ExifPhoto photo(little);
    EXPECT_EQ(PhotoTakenAt(photo.Head("2019:07:14 10:11:12")), Time(2019, 7, 14, 10, 11, 12));
    EXPECT_EQ(PhotoTakenAt(photo.Head("2021:02:28 23:59:58", "+02:00")),
              Time(2021, 2, 28, 23, 59, 58, 120));
    EXPECT_EQ(PhotoTakenAt(photo.Head("2021:02:28 23:59:58", "-05:30")),
              Time(2021, 2, 28, 23, 59, 58, -330));
  }
}

TEST(PhotoDates, NoDateThatIsNone) {
  const ExifPhoto photo(true);
  for (const char* none : {"0000:00:00 00:00:00", "    :  :     :  :  ", "2019:02:30 10:00:00",
                           "2019:07:14 24:00:00", "2019-07-14 10:11:12", "2019:07:14"})
    EXPECT_FALSE(PhotoTakenAt(photo.Head(none))) << none;
  EXPECT_EQ(PhotoTakenAt(photo.Head("2019:07:14 10:11:12", "bogus!")),
            Time(2019, 7, 14, 10, 11, 12));
}

// Every cut of the head is read within its bounds, and the date comes only when it is whole.
TEST(PhotoDates, CutHeadsAndPointersOutside) {
  const Bytes head = ExifPhoto(false).Head("2019:07:14 10:11:12");
  for (std::size_t size = 0; size < head.size(); ++size) {
    const Bytes cut(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(size));
    const auto date = PhotoTakenAt(cut);
    if (date) {
      EXPECT_EQ(*date, Time(2019, 7, 14, 10, 11, 12)) << size;
    }
  }
  Bytes wild = head;
  // The Exif IFD pointer's value, past everything.
  const std::size_t pointer = 8 + 4 + 6 + 8 + 2 + 8;
  std::fill_n(wild.begin() + static_cast<std::ptrdiff_t>(pointer), 4, 0xFF);
  EXPECT_FALSE(PhotoTakenAt(wild));
  EXPECT_FALSE(PhotoTakenAt(Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF}));
}

// The Exif APP1 is found as the other readers of JPEG segments find it: past fill bytes and
// markers that stand alone before it (once taken for a segment with a length).
TEST(PhotoDates, ExifAfterFillBytesAndMarkersThatStandAlone) {
  const Bytes head = ExifPhoto(true).Head("2019:07:14 10:11:12");
  Bytes padded(head.begin(), head.begin() + 2);
  for (const std::uint8_t b : {0xFF, 0xFF, 0xFF, 0xD0, 0xFF, 0x01}) padded.push_back(b);
  padded.insert(padded.end(), head.begin() + 2, head.end());
  EXPECT_EQ(PhotoTakenAt(padded), Time(2019, 7, 14, 10, 11, 12));
}

// A clip as ffmpeg writes it, its moov before or after the media data.
class ClipDates : public kinds::kind_tests::MadeFilesTest {
 protected:
  static std::optional<EntryTime> MadeAt(const Bytes& clip) {
    const ReadAt read = [&clip](std::int64_t offset, std::span<std::uint8_t> into) {
      if (offset < 0 || static_cast<std::size_t>(offset) >= clip.size()) return std::size_t{0};
      const std::size_t count =
          std::min(into.size(), clip.size() - static_cast<std::size_t>(offset));
      std::memcpy(into.data(), clip.data() + offset, count);
      return count;
    };
    return ClipMadeAt(read, static_cast<std::int64_t>(clip.size()));
  }
  salvorin::testing::TempDir dir;
};

TEST_F(ClipDates, CreationTimeWhereverMoovIs) {
  for (const char* placement : {"", "-movflags +faststart"}) {
    const Bytes clip = kinds::kind_tests::Made(
        dir, "clip.mp4",
        std::string("ffmpeg -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -pix_fmt yuv420p "
                    "-metadata creation_time=2019-07-14T08:11:12Z ") +
            placement);
    EXPECT_EQ(MadeAt(clip), Time(2019, 7, 14, 8, 11, 12, 0)) << placement;
    // Cut before its moov ends: no date, read within bounds.
    const Bytes cut(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(clip.size() / 2));
    if (std::string(placement).empty()) {
      EXPECT_FALSE(MadeAt(cut));
    }
  }
  const Bytes undated = kinds::kind_tests::Made(
      dir, "undated.mp4", "ffmpeg -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -pix_fmt yuv420p");
  EXPECT_FALSE(MadeAt(undated)) << "a zero creation time is none";
}

}  // namespace
}  // namespace salvorin::recovery::names
