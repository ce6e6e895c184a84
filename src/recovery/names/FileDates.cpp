#include "recovery/names/FileDates.h"

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "recovery/formats/JpegSegments.h"
#include "recovery/formats/TiffIfd.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::names {
namespace {

constexpr std::uint16_t kDateTimeOriginalTag = 0x9003;
constexpr std::uint16_t kOffsetTimeOriginalTag = 0x9011;
// More boxes than any clip has at its top level: a card's bytes may chain tiny boxes forever.
constexpr int kMostTopLevelBoxes = 4096;
constexpr int kMostMoovBoxes = 256;

// An ASCII value's text, without its terminating zero; empty when it lies outside.
std::string Text(const formats::TiffReader& tiff, const formats::IfdEntry& entry) {
  if (entry.type != formats::tiff_type::kAscii || entry.count == 0) return {};
  return tiff.Text(entry, entry.count).value_or("");
}

// The Exif IFD that IFD0 points to.
std::optional<formats::Ifd> ExifIfd(const formats::TiffReader& tiff) {
  const auto ifd0 = tiff.Directory(tiff.Header().firstIfd);
  if (!ifd0) return std::nullopt;
  const auto pointer = tiff.Find(*ifd0, formats::tiff_tag::kExifIfd);
  if (!pointer || pointer->count != 1) return std::nullopt;
  return tiff.Directory(pointer->FieldNumber(tiff.Order()));
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool IsCalendarDate(int year, int month, int day) {
  using namespace std::chrono;
  return year_month_day(std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day)))
      .ok();
}

// "YYYY:MM:DD HH:MM:SS" as Exif writes dates.
std::optional<EntryTime> ExifDate(std::string_view text) {
  EntryTime t;
  if (text.size() < 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  if (!Digits(text, 0, 4, t.year) || !Digits(text, 5, 2, t.month) || !Digits(text, 8, 2, t.day) ||
      !Digits(text, 11, 2, t.hour) || !Digits(text, 14, 2, t.minute) ||
      !Digits(text, 17, 2, t.second))
    return std::nullopt;
  if (t.year < 1970 || !IsCalendarDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 ||
      t.second > 59)
    return std::nullopt;
  return t;
}

// "+02:00" or "-05:30".
std::optional<int> ExifOffset(std::string_view text) {
  int hours = 0, minutes = 0;
  if (text.size() < 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':' ||
      !Digits(text, 1, 2, hours) || !Digits(text, 4, 2, minutes) || hours > 14 || minutes > 59)
    return std::nullopt;
  const int offset = hours * 60 + minutes;
  return text[0] == '-' ? -offset : offset;
}

// Seconds since 1904-01-01 UTC, as QuickTime counts them.
std::optional<EntryTime> FromQuickTimeSeconds(std::uint64_t seconds) {
  using namespace std::chrono;
  constexpr std::uint64_t kSecondsFrom1904To1970 = 2082844800;
  // Before 1970 or past 9999: no clip was made then.
  constexpr std::uint64_t kLatest = 253402300799;
  if (seconds <= kSecondsFrom1904To1970 || seconds - kSecondsFrom1904To1970 > kLatest)
    return std::nullopt;
  const sys_seconds at{std::chrono::seconds(seconds - kSecondsFrom1904To1970)};
  const sys_days day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss<std::chrono::seconds> time(at - day);
  EntryTime t;
  t.year = static_cast<int>(date.year());
  t.month = static_cast<int>(static_cast<unsigned>(date.month()));
  t.day = static_cast<int>(static_cast<unsigned>(date.day()));
  t.hour = static_cast<int>(time.hours().count());
  t.minute = static_cast<int>(time.minutes().count());
  t.second = static_cast<int>(time.seconds().count());
  t.utcOffsetMinutes = 0;
  return t;
}

struct Box {
  std::int64_t offset = 0;   // of its header
  std::int64_t size = 0;     // header included
  std::int64_t bodyAt = 0;
  std::array<char, 4> type{};
};

// The box at `offset` within `end`; none when its header or its size does not fit.
std::optional<Box> ReadBox(const ReadAt& read, std::int64_t offset, std::int64_t end) {
  std::array<std::uint8_t, 16> header{};
  if (end - offset < 8 || read(offset, {header.data(), 8}) != 8) return std::nullopt;
  Box box{offset, BigEndian32(header.data()), offset + 8, {}};
  std::copy_n(header.begin() + 4, 4, box.type.begin());
  if (box.size == 1) {
    if (end - offset < 16 || read(offset + 8, {header.data() + 8, 8}) != 8) return std::nullopt;
    const std::uint64_t large = BigEndian64(header.data() + 8);
    if (large > static_cast<std::uint64_t>(end - offset)) return std::nullopt;
    box.size = static_cast<std::int64_t>(large);
    box.bodyAt = offset + 16;
  } else if (box.size == 0) {
    box.size = end - offset;
  }
  if (box.size < box.bodyAt - offset || box.size > end - offset) return std::nullopt;
  return box;
}

bool IsType(const Box& box, std::string_view type) {
  return std::string_view(box.type.data(), 4) == type;
}

// The first box of `type` among the boxes from `from` to `end`.
std::optional<Box> FindBox(const ReadAt& read, std::int64_t from, std::int64_t end,
                           std::string_view type, int mostBoxes) {
  for (int i = 0; i < mostBoxes && from < end; ++i) {
    const auto box = ReadBox(read, from, end);
    if (!box) return std::nullopt;
    if (IsType(*box, type)) return box;
    from += box->size;
  }
  return std::nullopt;
}

}  // namespace

std::optional<EntryTime> PhotoTakenAt(std::span<const std::uint8_t> head) {
  const auto exif = formats::FindAppPayload(head, formats::jpeg_marker::kApp1,
                                            formats::kExifIdentifier);
  const auto tiff = formats::TiffReader::Open(formats::JoinedBytes(exif));
  if (!tiff || tiff->Header().layout != formats::TiffLayout::Tiff) return std::nullopt;
  const auto exifIfd = ExifIfd(*tiff);
  if (!exifIfd) return std::nullopt;
  const auto original = tiff->Find(*exifIfd, kDateTimeOriginalTag);
  if (!original) return std::nullopt;
  auto taken = ExifDate(Text(*tiff, *original));
  if (!taken) return std::nullopt;
  if (const auto offset = tiff->Find(*exifIfd, kOffsetTimeOriginalTag))
    taken->utcOffsetMinutes = ExifOffset(Text(*tiff, *offset));
  return taken;
}

std::optional<EntryTime> ClipMadeAt(const ReadAt& read, std::int64_t size) {
  const auto moov = FindBox(read, 0, size, "moov", kMostTopLevelBoxes);
  if (!moov) return std::nullopt;
  const std::int64_t moovEnd = moov->offset + moov->size;
  const auto mvhd = FindBox(read, moov->bodyAt, moovEnd, "mvhd", kMostMoovBoxes);
  if (!mvhd) return std::nullopt;
  const std::int64_t mvhdEnd = mvhd->offset + mvhd->size;
  std::array<std::uint8_t, 12> fields{};
  if (mvhdEnd - mvhd->bodyAt < 12 || read(mvhd->bodyAt, fields) != fields.size())
    return std::nullopt;
  const bool version1 = fields[0] == 1;
  return FromQuickTimeSeconds(version1 ? BigEndian64(&fields[4]) : BigEndian32(&fields[4]));
}

}  // namespace salvorin::recovery::names
