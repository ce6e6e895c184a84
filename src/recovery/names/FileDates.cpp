/*
 * Finds the day a photo or a clip was made from the file's own bytes. For a photo the path runs
 * from the Exif payload of the JPEG through IFD0 to the Exif IFD, and there to two text values:
 * the date and its offset from UTC. For a clip it runs through the moov and mvhd boxes to a count
 * of seconds. A step that finds nothing usable ends the search without a date, except that a
 * missing or malformed offset only leaves the time without one.
 */
#include "recovery/names/FileDates.h"

#include <array>
#include <chrono>
#include <limits>
#include <string>
#include <string_view>

#include "recovery/formats/IsoBoxes.h"
#include "recovery/formats/JpegSegments.h"
#include "recovery/formats/TiffIfd.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::names {
namespace {

constexpr std::uint16_t kDateTimeOriginalTag = 0x9003;
constexpr std::uint16_t kOffsetTimeOriginalTag = 0x9011;

// An ASCII value's text, without its terminating zero; empty when it lies outside.
std::string Text(const formats::TiffReader& tiff, const formats::IfdEntry& entry) {
  // An entry of another type or with no bytes gives empty text, which ExifDate and ExifOffset then
  // refuse by its length.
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

// Takes exactly `count` decimal digits, without sign or blank, and checks the bound before it
// looks at a character. On failure `value` may hold part of a number, so callers drop it.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Refuses what digits alone let through, such as month 0, day 32 or 29 February 2023.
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
  // "0000:00:00 00:00:00" has the right shape and is all digits, so it gets this far and falls at
  // the year. A second of 60 is refused too.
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
  // "-05:30" gives 5 * 60 + 30 = 330, and the sign is applied to the whole, so the result is -330
  // and not -270.
  const int offset = hours * 60 + minutes;
  return text[0] == '-' ? -offset : offset;
}

// Seconds since 1904-01-01 UTC, as QuickTime counts them.
std::optional<EntryTime> FromQuickTimeSeconds(std::uint64_t seconds) {
  using namespace std::chrono;
  constexpr std::uint64_t kSecondsFrom1904To1970 = 2082844800;
  // Before 1970 or past 9999: no clip was made then.
  constexpr std::uint64_t kLatest = 253402300799;
  // The first test also keeps the unsigned subtraction from wrapping. A count of 2082931200 lies
  // 86400 past 1970 and becomes 1970-01-02 00:00:00; a count of zero gives no date.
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
  // Marks the time as UTC; without an offset FileTimeOf would take it as this computer's local
  // time.
  t.utcOffsetMinutes = 0;
  return t;
}

// A clip's bytes as the box reader takes them.
class ClipBytes {
 public:
  explicit ClipBytes(const ReadAt& read) : read_(read) {}
  bool Copy(std::uint64_t offset, std::size_t count, std::uint8_t* out) const {
    // The offset is checked before the cast, which could otherwise turn it negative. A short read
    // counts as a failure.
    return offset <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
           read_(static_cast<std::int64_t>(offset), {out, count}) == count;
  }

 private:
  const ReadAt& read_;
};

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
  // A text that does not parse leaves the offset empty, and the date is still returned.
  if (const auto offset = tiff->Find(*exifIfd, kOffsetTimeOriginalTag))
    taken->utcOffsetMinutes = ExifOffset(Text(*tiff, *offset));
  return taken;
}

std::optional<EntryTime> ClipMadeAt(const ReadAt& read, std::int64_t size) {
  using formats::FourCc;
  if (size < 0) return std::nullopt;
  const ClipBytes clip(read);
  const auto mvhd = formats::FindPath(clip, {0, static_cast<std::uint64_t>(size)},
                                      {FourCc("moov"), FourCc("mvhd")});
  std::array<std::uint8_t, 12> fields{};
  // Twelve bytes cover the version, the flags and a creation time of either width, so one read
  // serves both versions.
  if (!mvhd || mvhd->BodySize() < fields.size() ||
      !clip.Copy(mvhd->bodyOffset, fields.size(), fields.data()))
    return std::nullopt;
  // The creation time starts at byte 4 in both versions: eight bytes in version 1, four otherwise.
  const bool version1 = fields[0] == 1;
  return FromQuickTimeSeconds(version1 ? BigEndian64(&fields[4]) : BigEndian32(&fields[4]));
}

}  // namespace salvorin::recovery::names
