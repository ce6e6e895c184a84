/*
 * Gives a rescued file its name, its length and its time. Name looks up the directory entries that
 * start at the file's source offset; if there are some, the first one may shorten the file,
 * renames it and supplies the time, and if there are none the time comes from the file's own
 * bytes. The steps share the RescuedFile and update its name and size only once the disk has
 * followed, so a later step finds the file where it is. A step that fails adds a line to the
 * faults and the others go on.
 */
#include "recovery/names/FileNamer.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/Platform.h"
#include "recovery/kinds/KindTable.h"
#include "recovery/names/FileDates.h"
#include "recovery/names/SafeName.h"
#include "recovery/text/Messages.h"

namespace salvorin::recovery::names {
namespace {

using volumes::DirectoryEntry;
using volumes::EntryTime;

constexpr std::size_t kFaultsShown = 5;

// Names are UTF-8 on every system; a path made from a plain string would read them in the ANSI
// code page on Windows.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::u8string(utf8.begin(), utf8.end());
}

// The rescued file's folder with its delimiter, and its number: "out/", "17" of "out/17.jpg".
std::pair<std::string, std::string> FolderAndNumber(const std::string& name) {
  const std::size_t slash = name.rfind(platform::kPathDelimiter);
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t end = base;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  return {name.substr(0, base), name.substr(base, end - base)};
}

// A time with its offset from UTC is one instant; one without is the local time of the writer,
// taken as this computer's.
std::optional<std::filesystem::file_time_type> FileTimeOf(const EntryTime& t) {
  using namespace std::chrono;
  if (t.utcOffsetMinutes) {
    const sys_days day = year_month_day(year(t.year), month(static_cast<unsigned>(t.month)),
                                        std::chrono::day(static_cast<unsigned>(t.day)));
    // Subtracting the offset may make the minutes negative or larger than 59, and the duration
    // arithmetic carries that into the hour and the day: 01:00 at +120 is 0 - 120 minutes past
    // one, so 23:00 UTC of the day before.
    const sys_seconds at = day + hours(t.hour) + minutes(t.minute - *t.utcOffsetMinutes) +
                           seconds(t.second);
    return file_clock::from_sys(at + milliseconds(t.millisecond));
  }
  std::tm local{};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hour;
  local.tm_min = t.minute;
  local.tm_sec = t.second;
  // A negative value lets the library decide whether daylight saving time applied on that day; 0
  // would shift summer times by an hour where it did.
  local.tm_isdst = -1;
  const std::time_t at = std::mktime(&local);
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  return file_clock::from_sys(system_clock::from_time_t(at) + milliseconds(t.millisecond));
}

std::optional<EntryTime> PhotoFileTakenAt(const std::string& name) {
  std::ifstream in(PathOf(name), std::ios::binary);
  std::vector<std::uint8_t> head(kPhotoHeadBytes);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // A file shorter than the head fills only part of the buffer; without the cut, the zeros after
  // it would pass for bytes of the file.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return PhotoTakenAt(head);
}

std::optional<EntryTime> ClipFileMadeAt(const std::string& name, std::int64_t size) {
  std::ifstream in(PathOf(name), std::ios::binary);
  const ReadAt read = [&in](std::int64_t offset, std::span<std::uint8_t> into) {
    // A read that met the end of the file leaves the stream in a failed state, in which later
    // seeks and reads would fail as well. Boxes are looked up at many offsets, so the state is
    // reset before each read.
    in.clear();
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
    return static_cast<std::size_t>(in.gcount());
  };
  return in ? ClipMadeAt(read, size) : std::nullopt;
}

// The day a photo or a clip records of itself.
std::optional<EntryTime> OwnDate(const RescuedFile& file) {
  // A kind missing from the table is treated like one that records no date.
  const Kind* kind = FindKind(file.kind);
  switch (kind ? kind->DatedBy() : OwnDate::None) {
    case OwnDate::Exif: return PhotoFileTakenAt(file.name);
    case OwnDate::MovieHeader: return ClipFileMadeAt(file.name, file.size);
    case OwnDate::None: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

FileNamer::FileNamer(volumes::DirectoryListing listing, bool exactEnds)
    : listing_(std::move(listing)), exactEnds_(exactEnds) {}

void FileNamer::Name(RescuedFile& file, bool structureEnded) {
  // Cleared first, so that naming the same file again does not add its entries twice.
  file.entries.clear();
  for (const DirectoryEntry* entry : listing_.FilesAt(file.sourceOffset))
    file.entries.push_back(*entry);
  if (file.entries.empty()) {
    file.modified = OwnDate(file);
  } else {
    // The likeliest first: a live entry, else the most recently written deleted one.
    const DirectoryEntry& named = file.entries.front();
    // The order matters: cutting works on the numbered name, Rename changes `file.name`, and
    // GiveTime comes last because changing a file's length also changes its modification time.
    if (exactEnds_ && !structureEnded) CutToEntry(file, named);
    Rename(file, named);
    // The entry's time is taken as it stands; the file's own date is not looked up once an entry
    // names it.
    file.modified = named.modified;
  }
  GiveTime(file);
}

// Only ever shorter: the bytes past the entry's size are the next file's, or what the clusters
// held before.
void FileNamer::CutToEntry(RescuedFile& file, const DirectoryEntry& entry) {
  // The entry's size says where the file ends only if its clusters follow each other, lie inside
  // the volume and hold something, and if the file was not put together from pieces. A file of
  // 1048576 bytes with an entry of 1000000 is cut to 1000000; one that is already as short is left
  // alone.
  const bool known = entry.layout == volumes::ClusterLayout::Contiguous && entry.fitsVolume &&
                     entry.size > 0 && file.pieces.empty();
  if (!known || static_cast<std::uint64_t>(file.size) <= entry.size) return;
  std::error_code error;
  std::filesystem::resize_file(PathOf(file.name), entry.size, error);
  if (error) {
    faults_.push_back(messages::ErrorCutFile(file.name, static_cast<std::int64_t>(entry.size),
                                             error.message()));
    return;
  }
  file.size = static_cast<std::int64_t>(entry.size);
}

// The number stays in front, so files 17 and 18 whose entries share a name do not collide. The
// extension comes from the entry's name, not from the numbered file.
void FileNamer::Rename(RescuedFile& file, const DirectoryEntry& entry) {
  const auto [folder, number] = FolderAndNumber(file.name);
  const std::string safe = NumberedName(number, entry.name);
  if (number.empty() || safe.empty()) return;
  const std::string newName = folder + safe;
  platform::Platform& system = platform::Current();
  if (!system.MoveFile(file.name, newName)) {
    faults_.push_back(
        messages::ErrorRenameFile(file.name, safe, system.ErrorText(system.GetLastError())));
    return;
  }
  file.name = newName;
}

void FileNamer::GiveTime(const RescuedFile& file) {
  if (!file.modified) return;
  const auto time = FileTimeOf(*file.modified);
  std::error_code error;
  // `error` stays clear when there is no time to set, which is how the fault below tells a time
  // the system cannot express from a write that failed.
  if (time) std::filesystem::last_write_time(PathOf(file.name), *time, error);
  if (!time || error)
    faults_.push_back(messages::ErrorSetFileTime(
        file.name, error ? error.message() : std::string("no such time here")));
}

std::string NamingSummary(const std::vector<std::string>& faults) {
  if (faults.empty()) return {};
  std::string text = faults.size() == 1
                         ? std::string("1 file kept its numbered name or the time of the rescue:")
                         : std::to_string(faults.size()) +
                               " files kept their numbered names or the time of the rescue:";
  // With seven faults, five lines are listed and "..." stands for the other two.
  for (std::size_t i = 0; i < faults.size() && i < kFaultsShown; ++i) text += "\n" + faults[i];
  if (faults.size() > kFaultsShown) text += "\n...";
  return text;
}

}  // namespace salvorin::recovery::names
