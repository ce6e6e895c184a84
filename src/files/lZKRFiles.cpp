#include "files/lZKRFiles.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace salvorin::files {
namespace {

using platform::Access;
using platform::Creation;
using platform::Handle;
using platform::Share;

// The error the next check on this thread reports, with the words that explain it.
struct PendingError {
  std::uint32_t code = 0;
  std::string reason;
};

thread_local PendingError pending;
thread_local std::uint32_t lastOpenError = 0;

bool HasPending() { return pending.code != 0; }

// An earlier error on the same call is the cause; later ones only follow from it.
void NoteError(std::uint32_t code, std::string reason) {
  if (!HasPending()) pending = {code, std::move(reason)};
}

void NoteSystemError() {
  platform::Platform& os = platform::Current();
  const platform::ErrorCode code = os.GetLastError();
  NoteError(code, os.ErrorText(code));
}

std::string Describe(const PendingError& error, const char* action, const std::string& name) {
  std::string text = "I/O error " + std::to_string(error.code) + " " + action;
  if (!name.empty()) text += " \"" + name + "\"";
  return text + ": " + error.reason;
}

void RaiseIfPending(const char* action, const std::string& name) {
  if (!HasPending()) return;
  const PendingError error = std::exchange(pending, {});
  throw EInOutError(error.code, Describe(error, action, name));
}

bool ConsumeOpenResult() {
  lastOpenError = std::exchange(pending, {}).code;
  return lastOpenError == 0;
}

// How many UTF-8 bytes a lead byte starts and how many UTF-16 units that character takes. A stray
// byte counts as one character of one unit.
struct CharShape {
  std::size_t bytes;
  std::size_t units;
};

CharShape ShapeOf(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return {4, 2};
  if (lead >= 0xE0 && lead <= 0xEF) return {3, 1};
  if (lead >= 0xC0 && lead <= 0xDF) return {2, 1};
  return {1, 1};
}

// Length in bytes of the longest start of name that fits maxUnits UTF-16 units without splitting
// a character.
std::size_t PrefixWithinUnits(const std::string& name, std::size_t maxUnits) {
  std::size_t bytes = 0;
  std::size_t units = 0;
  while (bytes < name.size()) {
    const CharShape shape = ShapeOf(static_cast<unsigned char>(name[bytes]));
    if (units + shape.units > maxUnits) break;
    units += shape.units;
    bytes = std::min(bytes + shape.bytes, name.size());
  }
  return bytes;
}

template <class Record>
void InitRecord(Record& f, const std::string& name) {
  f = Record{};
  const std::size_t fits = PrefixWithinUnits(name, kMaxRecordName);
  f.name = name.substr(0, fits);
  if (fits < name.size()) NoteError(io_code::kNameTooLong, "file name longer than 259 characters");
}

// A name that was cut names some other file, so nothing is opened while an error is pending.
template <class Record>
void OpenInitialised(Record& f, Access access, Share share, Creation creation, RecordState state) {
  if (HasPending()) return;
  const Handle handle = platform::Current().CreateFile(f.name, access, share, creation);
  if (handle == platform::kInvalidHandle) {
    NoteSystemError();
    return;
  }
  f.handle = handle;
  f.state = state;
}

template <class Record>
bool OpenRecord(Record& f, const std::string& name, Access access, Share share, Creation creation,
                RecordState state) {
  InitRecord(f, name);
  OpenInitialised(f, access, share, creation, state);
  return ConsumeOpenResult();
}

// Opens an existing file for writing after clearing read-only, hidden and system, which would
// refuse the write. The old attributes are handed back; they are not restored.
bool OpenExistingForWriting(FileRecord& f, const std::string& name, Access access,
                            RecordState state, std::int32_t& previousAttributes) {
  platform::Platform& os = platform::Current();
  previousAttributes = static_cast<std::int32_t>(os.GetFileAttributes(name));
  if (!HasPending()) os.SetFileAttributes(name, platform::attr::kArchive);
  OpenInitialised(f, access, Share::ReadWrite, Creation::OpenExisting, state);
  return ConsumeOpenResult();
}

bool OpenStream(std::unique_ptr<platform::TFileStream>& stream, const std::string& name,
                std::uint16_t mode) {
  try {
    stream = std::make_unique<platform::TFileStream>(name, mode);
  } catch (const platform::EStreamError& error) {
    lastOpenError = error.SystemError();
    return false;
  }
  lastOpenError = 0;
  return true;
}

// True when f is open; otherwise leaves code 103 pending.
template <class Record>
bool RequireOpen(const Record& f) {
  if (f.state != RecordState::Closed) return true;
  NoteError(io_code::kNotOpen, "file not open");
  return false;
}

template <class Record>
void CloseHandleOf(Record& f) {
  if (!platform::Current().CloseHandle(f.handle)) NoteSystemError();
  f.handle = platform::kInvalidHandle;
  f.state = RecordState::Closed;
}

// Writes until every byte is down, a call fails or a call moves nothing. A system that delivers
// part of a block and keeps the error for the next call (Linux on a full disk) is asked again, so
// the error is reported rather than lost.
std::uint32_t WriteFully(Handle handle, const void* buffer, std::uint32_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    std::uint32_t moved = 0;
    if (!platform::Current().WriteFile(handle, bytes + total, count - total, &moved)) {
      NoteSystemError();
      break;
    }
    if (moved == 0) break;
    total += moved;
  }
  return total;
}

void FlushTextBuffer(TextFileRecord& f) {
  const auto used = static_cast<std::uint32_t>(f.bufferUsed);
  if (WriteFully(f.handle, f.buffer.data(), used) < used)
    NoteError(io_code::kShortWrite, "fewer bytes written than requested");
  f.bufferUsed = 0;
}

std::int32_t Within32Bits(std::int64_t value, const char* action, const std::string& name) {
  if (value > std::numeric_limits<std::int32_t>::max())
    NoteError(io_code::kBeyond32Bits, "size or position beyond 2 GiB");
  RaiseIfPending(action, name);
  return static_cast<std::int32_t>(value);
}

// The records address at most 2 GiB - 1, so a larger position lies beyond the end of any file
// they handle.
bool ShortenOpenFile(FileRecord& f, std::uint32_t iPos) {
  if (iPos > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return false;
  ZKRFiles::FSeek(f, static_cast<std::int32_t>(iPos));
  if (iPos < static_cast<std::uint32_t>(ZKRFiles::FSize(f))) ZKRFiles::FTruncate(f);
  return iPos == static_cast<std::uint32_t>(ZKRFiles::FSize(f));
}

}  // namespace

bool ZKRFiles::FCreate(std::unique_ptr<platform::TFileStream>& stream,
                       const std::string& FileName) {
  return OpenStream(stream, FileName, platform::fmCreate);
}

bool ZKRFiles::FCreate(FileRecord& f, const std::string& FileName) {
  return OpenRecord(f, FileName, Access::ReadWrite, Share::ReadWrite, Creation::CreateAlways,
                    RecordState::InOut);
}

bool ZKRFiles::FCreate(TextFileRecord& f, const std::string& FileName) {
  return OpenRecord(f, FileName, Access::Write, Share::Read, Creation::CreateAlways,
                    RecordState::Output);
}

bool ZKRFiles::FOpenR(std::unique_ptr<platform::TFileStream>& stream,
                      const std::string& FileName) {
  return OpenStream(stream, FileName, platform::fmOpenRead | platform::fmShareExclusive);
}

bool ZKRFiles::FOpenR(FileRecord& f, const std::string& FileName) {
  return OpenRecord(f, FileName, Access::Read, Share::ReadWrite, Creation::OpenExisting,
                    RecordState::Input);
}

bool ZKRFiles::FOpenW(std::unique_ptr<platform::TFileStream>& stream,
                      const std::string& FileName) {
  return OpenStream(stream, FileName, platform::fmOpenWrite | platform::fmShareExclusive);
}

bool ZKRFiles::FOpenW(FileRecord& f, const std::string& FileName,
                      std::int32_t& previousAttributes) {
  InitRecord(f, FileName);
  if (HasPending()) {
    lastOpenError = pending.code;
    RaiseIfPending("opening", f.name);
  }
  return OpenExistingForWriting(f, FileName, Access::Write, RecordState::Output,
                                previousAttributes);
}

bool ZKRFiles::FOpenRW(std::unique_ptr<platform::TFileStream>& stream,
                       const std::string& FileName) {
  return OpenStream(stream, FileName, platform::fmOpenReadWrite | platform::fmShareExclusive);
}

bool ZKRFiles::FOpenRW(FileRecord& f, const std::string& FileName,
                       std::int32_t& previousAttributes) {
  InitRecord(f, FileName);
  return OpenExistingForWriting(f, FileName, Access::ReadWrite, RecordState::InOut,
                                previousAttributes);
}

bool ZKRFiles::FOpenT(TextFileRecord& f, const std::string& FileName) {
  return OpenRecord(f, FileName, Access::Read, Share::Read, Creation::OpenExisting,
                    RecordState::Input);
}

std::uint32_t ZKRFiles::LastOpenError() { return lastOpenError; }

void ZKRFiles::FClose(FileRecord& f) {
  if (RequireOpen(f)) CloseHandleOf(f);
  RaiseIfPending("closing", f.name);
}

// The handle is closed even when the buffered text cannot be written, so a failing disk does not
// also leak the file.
void ZKRFiles::FClose(TextFileRecord& f) {
  if (RequireOpen(f)) {
    if (f.state == RecordState::Output) FlushTextBuffer(f);
    CloseHandleOf(f);
  }
  RaiseIfPending("closing", f.name);
}

// A count of zero or below moves nothing: passed on, a negative count would become a 4 GiB one.
std::int32_t ZKRFiles::fBlockReadW(FileRecord& f, void* Buffer, std::int32_t Count) {
  std::uint32_t moved = 0;
  if (RequireOpen(f) && Count > 0 &&
      !platform::Current().ReadFile(f.handle, Buffer, static_cast<std::uint32_t>(Count), &moved))
    NoteSystemError();
  RaiseIfPending("reading", f.name);
  return static_cast<std::int32_t>(moved);
}

std::int32_t ZKRFiles::fBlockWriteW(FileRecord& f, const void* Buffer, std::int32_t Count) {
  std::uint32_t moved = 0;
  if (RequireOpen(f) && Count > 0)
    moved = WriteFully(f.handle, Buffer, static_cast<std::uint32_t>(Count));
  RaiseIfPending("writing", f.name);
  return static_cast<std::int32_t>(moved);
}

void ZKRFiles::FSeek(FileRecord& f, std::int32_t position) {
  if (RequireOpen(f) &&
      !platform::Current().SetFilePointer(f.handle, position, platform::SeekOrigin::Begin, nullptr))
    NoteSystemError();
  RaiseIfPending("seeking in", f.name);
}

std::int32_t ZKRFiles::FPos(FileRecord& f) {
  std::int64_t position = 0;
  if (RequireOpen(f) &&
      !platform::Current().SetFilePointer(f.handle, 0, platform::SeekOrigin::Current, &position))
    NoteSystemError();
  return Within32Bits(position, "reading the position in", f.name);
}

std::int32_t ZKRFiles::FSize(FileRecord& f) {
  std::int64_t size = 0;
  if (RequireOpen(f) && !platform::Current().GetFileSize(f.handle, &size)) NoteSystemError();
  return Within32Bits(size, "reading the size of", f.name);
}

void ZKRFiles::FTruncate(FileRecord& f) {
  if (RequireOpen(f) && !platform::Current().SetEndOfFile(f.handle)) NoteSystemError();
  RaiseIfPending("truncating", f.name);
}

// The file is closed on every path; a failure while it is open is still raised to the caller.
bool ZKRFiles::FTruncateFull(const std::string& FileName, std::uint32_t iPos) {
  FileRecord f;
  std::int32_t previousAttributes = 0;
  if (!FOpenRW(f, FileName, previousAttributes)) return false;
  bool reachesPosition = false;
  try {
    reachesPosition = ShortenOpenFile(f, iPos);
  } catch (const EInOutError&) {
    platform::Current().CloseHandle(f.handle);
    throw;
  }
  FClose(f);
  return reachesPosition;
}

bool ZKRFiles::fFlushFileBuffers(platform::Handle hFile) {
  return platform::Current().FlushFileBuffers(hFile);
}

void ZKRFiles::_USE_CachedBuffers_ForWriteReadStream() {
  throw std::runtime_error("Используй модуль CachedBuffers, примеры в бечмарках");
}

}  // namespace salvorin::files
