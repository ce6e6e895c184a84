// File dates: DOS date-times, date-time values and the search record that carries them.
#include <chrono>
#include <cmath>
#include <optional>

#include "files/lZKRFiles.h"

namespace salvorin::files {
namespace {

namespace chrono = std::chrono;

// Day 0 of the date-time doubles: 1.0 is 1899-12-31, and the fraction is the time of day.
constexpr chrono::sys_days kDateTimeEpoch{chrono::year{1899} / 12 / 30};
constexpr chrono::sys_days kFileTimeEpoch{chrono::year{1601} / 1 / 1};
constexpr int kFirstDosYear = 1980;
// The year has seven bits in a DOS date, and 1980 + 127 is 2107.
constexpr int kLastDosYear = 2107;
constexpr double kMillisecondsPerDay = 86400000.0;
constexpr double kSecondsPerDay = 86400.0;
// Far beyond the last DOS year, and small enough to count in milliseconds.
constexpr double kLargestDays = 1e7;

using FileTimeTicks = chrono::duration<std::int64_t, std::ratio<1, 10000000>>;

struct CivilTime {
  chrono::year_month_day date;
  chrono::hh_mm_ss<chrono::milliseconds> time;
};

// Flooring to the day, not truncating, keeps the time of day from going negative before 1970: -1
// ms becomes 1969-12-31 23:59:59.999.
CivilTime CivilOf(chrono::sys_time<chrono::milliseconds> at) {
  const auto day = chrono::floor<chrono::days>(at);
  return {chrono::year_month_day{day}, chrono::hh_mm_ss{at - day}};
}

// The FAT date in the high word and the time, to two seconds, in the low one.
std::optional<std::int32_t> DosDateTimeOf(const CivilTime& civil) {
  const int year = static_cast<int>(civil.date.year());
  if (year < kFirstDosYear || year > kLastDosYear) return std::nullopt;
  // The year since 1980 starts at bit 9, the month at bit 5 and the day at bit 0: 2024-03-15 gives
  // 44 << 9 | 3 << 5 | 15, which is 0x586F.
  const std::uint32_t date = (static_cast<std::uint32_t>(year - kFirstDosYear) << 9) |
                             (static_cast<unsigned>(civil.date.month()) << 5) |
                             static_cast<unsigned>(civil.date.day());
  // Halved seconds fit in five bits, at the price of odd ones: 13:45:31 gives 13 << 11 | 45 << 5 |
  // 15, or 0x6DAF, and reads back as 13:45:30.
  const std::uint32_t time = (static_cast<std::uint32_t>(civil.time.hours().count()) << 11) |
                             (static_cast<std::uint32_t>(civil.time.minutes().count()) << 5) |
                             static_cast<std::uint32_t>(civil.time.seconds().count() / 2);
  // From 2044 on the top bit is set, so a valid result can be negative. Test for -1 itself, not
  // for "below zero": no real date gives -1, as its month field would be 15.
  return static_cast<std::int32_t>((date << 16) | time);
}

chrono::sys_time<chrono::milliseconds> TimeOfFileTime(platform::FileTime ticks) {
  const FileTimeTicks sinceEpoch{static_cast<std::int64_t>(ticks)};
  return chrono::floor<chrono::milliseconds>(kFileTimeEpoch + sinceEpoch);
}

// The DOS date-time of a UTC file time in local time; -1 when it has none.
std::int32_t LocalDosDateTime(platform::FileTime utc) {
  platform::FileTime local = 0;
  if (!platform::Current().FileTimeToLocalFileTime(utc, &local)) return -1;
  return DosDateTimeOf(CivilOf(TimeOfFileTime(local))).value_or(-1);
}

// FindHandle is not set here; it belongs to FFileInfo, which opens the search and decides who
// closes it.
void FillSearchRecord(const platform::FindData& data, platform::TSearchRec& SR) {
  SR.FindData = data;
  SR.Time = LocalDosDateTime(data.lastWriteTime);
  SR.Size = data.size;
  SR.Attr = static_cast<std::int32_t>(data.attributes);
  SR.Name = data.fileName;
}

}  // namespace

// With bAutoFindClose false the search stays open in SR.FindHandle, and the caller has to close
// it. With true the handle is reset to kInvalidHandle after closing, so that it cannot be closed
// twice. When nothing is found, the other fields of SR keep their old values.
bool ZKRFiles::FFileInfo(const std::string& sFileName, platform::TSearchRec& SR,
                         bool bAutoFindClose) {
  platform::Platform& os = platform::Current();
  platform::FindData data;
  SR.FindHandle = os.FindFirstFile(sFileName, &data);
  if (SR.FindHandle == platform::kInvalidHandle) return false;
  FillSearchRecord(data, SR);
  if (bAutoFindClose) {
    os.FindClose(SR.FindHandle);
    SR.FindHandle = platform::kInvalidHandle;
  }
  return true;
}

// A folder has no file date.
std::int32_t ZKRFiles::FGetFileDate(const std::string& FileName) {
  platform::TSearchRec found;
  if (!FFileInfo(FileName, found, true) || (found.Attr & platform::attr::kDirectory) != 0)
    return -1;
  return found.Time;
}

// The -1 has to be caught before the conversion, which would throw on its month field of 15. The
// 0.0 returned instead is day 0 of the date-time scale.
double ZKRFiles::FGetFileDateTime(const std::string& FileName) {
  const std::int32_t date = FGetFileDate(FileName);
  return date == -1 ? 0.0 : FDateFileToDateTime(date);
}

double ZKRFiles::FDateFileToDateTime(std::int32_t iDateDos) {
  // Unsigned, so that the shift below brings in zeros and not copies of the sign bit for years
  // from 2044 on.
  const auto value = static_cast<std::uint32_t>(iDateDos);
  const std::uint32_t date = value >> 16;
  const std::uint32_t time = value & 0xFFFF;
  const chrono::year_month_day day{chrono::year{kFirstDosYear + static_cast<int>(date >> 9)},
                                   chrono::month{(date >> 5) & 0x0F}, chrono::day{date & 0x1F}};
  // The bit fields can hold dates that do not exist, such as 30 February. An input of 0 ends here
  // too, since its month and day are 0.
  if (!day.ok()) throw platform::EConvertError("Invalid argument to date encode");
  const std::uint32_t hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
  // The fields are wider than a clock: the hour can reach 31, the minute 63 and the doubled second
  // 62.
  if (hour > 23 || minute > 59 || second > 59)
    throw platform::EConvertError("Invalid argument to time encode");
  // For 0x00216000 the date is 1980-01-01, which is day 29221, and the time is 12:00, so the
  // result is 29221.5.
  const double days = (chrono::sys_days{day} - kDateTimeEpoch).count();
  return days + (hour * 3600 + minute * 60 + second) / kSecondsPerDay;
}

std::int32_t ZKRFiles::FDateTimeToDateFile(double DateTime) {
  // NaN, infinities and huge values have to go before llround, whose result is unspecified when it
  // does not fit.
  if (!std::isfinite(DateTime) || std::abs(DateTime) > kLargestDays) return 0;
  // Rounding to the nearest millisecond comes before the split into fields; otherwise a double a
  // hair below a full second would lose that second.
  const chrono::milliseconds sinceEpoch{std::llround(DateTime * kMillisecondsPerDay)};
  // A date outside 1980 to 2107 gives 0 here, where the file date functions give -1. No real date
  // packs to 0, because its day and month are at least 1.
  return DosDateTimeOf(CivilOf(kDateTimeEpoch + sinceEpoch)).value_or(0);
}

}  // namespace salvorin::files
