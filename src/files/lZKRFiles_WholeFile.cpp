#include "files/lZKRFiles.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "files/Utf16Le.h"

namespace salvorin::files {
namespace {

// Where a range load ended: the file did not open, the offset lay past its end, or the bytes
// were read.
enum class RangeOutcome { NotOpened, PastEnd, Loaded };

struct RangeLoad {
  RangeOutcome outcome;
  std::string bytes;
};

EInOutError Shortfall(std::uint32_t code, const char* action, const std::string& name,
                      const char* reason) {
  return EInOutError(code, "I/O error " + std::to_string(code) + " " + action + " \"" + name +
                               "\": " + reason);
}

// Runs `use` on the open record, then closes it. When `use` raises, the handle is still closed,
// so a failing transfer does not also leak the file, and the transfer's error is what the caller
// sees.
template <class Use>
void UseThenClose(FileRecord& f, Use use) {
  try {
    use();
  } catch (...) {
    platform::Current().CloseHandle(f.handle);
    f.state = RecordState::Closed;
    throw;
  }
  ZKRFiles::FClose(f);
}

std::string ReadExactly(FileRecord& f, std::uint32_t count) {
  std::string bytes(count, '\0');
  const std::int32_t got = ZKRFiles::fBlockReadW(f, bytes.data(), static_cast<std::int32_t>(count));
  if (static_cast<std::uint32_t>(got) < count)
    throw Shortfall(io_code::kShortRead, "reading", f.name, "fewer bytes read than requested");
  return bytes;
}

// A string of 2 GiB or more is more than one record transfer takes, so it falls short too.
void WriteExactly(FileRecord& f, std::string_view bytes) {
  const std::size_t largest = std::numeric_limits<std::int32_t>::max();
  const auto count = static_cast<std::int32_t>(std::min(bytes.size(), largest));
  const std::int32_t written = ZKRFiles::fBlockWriteW(f, bytes.data(), count);
  if (static_cast<std::size_t>(written) < bytes.size())
    throw Shortfall(io_code::kShortWrite, "writing", f.name, "fewer bytes written than requested");
}

std::optional<std::string> LoadWhole(const std::string& name) {
  FileRecord f;
  if (!ZKRFiles::FOpenR(f, name)) return std::nullopt;
  std::string bytes;
  UseThenClose(f, [&] { bytes = ReadExactly(f, static_cast<std::uint32_t>(ZKRFiles::FSize(f))); });
  return bytes;
}

// The end is summed in 64 bits: in 32 it wraps for a count near 4 GiB, and a request for
// "everything from here" (a count of 0xFFFFFFFF) would not be cut at the end of the file.
std::uint32_t CountUpToEnd(std::uint32_t offset, std::uint32_t count, std::uint32_t size) {
  return std::uint64_t{offset} + count > size ? size - offset : count;
}

RangeLoad LoadRange(const std::string& name, std::uint32_t offset, std::uint32_t count) {
  FileRecord f;
  if (!ZKRFiles::FOpenR(f, name)) return {RangeOutcome::NotOpened, {}};
  RangeLoad load{RangeOutcome::PastEnd, {}};
  UseThenClose(f, [&] {
    const auto size = static_cast<std::uint32_t>(ZKRFiles::FSize(f));
    if (offset > size) return;
    ZKRFiles::FSeek(f, static_cast<std::int32_t>(offset));
    load = {RangeOutcome::Loaded, ReadExactly(f, CountUpToEnd(offset, count, size))};
  });
  return load;
}

template <class Convert>
bool DeliverWhole(std::string& s, std::optional<std::string> bytes, Convert convert) {
  s = bytes ? convert(std::move(*bytes)) : std::string();
  return bytes.has_value();
}

template <class Convert>
bool DeliverRange(std::string& s, RangeLoad load, Convert convert) {
  if (load.outcome == RangeOutcome::NotOpened) s.clear();
  if (load.outcome != RangeOutcome::Loaded) return false;
  s = convert(std::move(load.bytes));
  return true;
}

std::string AsTheyAre(std::string bytes) { return bytes; }
std::string FromUtf16Le(const std::string& bytes) { return Utf16LeToUtf8(bytes); }

void WriteAndClose(FileRecord& f, std::string_view bytes) {
  UseThenClose(f, [&] { WriteExactly(f, bytes); });
}

void AppendAndClose(FileRecord& f, std::string_view bytes) {
  UseThenClose(f, [&] {
    ZKRFiles::FSeek(f, ZKRFiles::FSize(f));
    WriteExactly(f, bytes);
  });
}

// Replacing a file frees its old bytes first, so only the growth needs free room. A replacement
// that cannot fit is refused before the old file is emptied, so a full disk does not lose it.
bool HasRoomToReplace(const std::string& name, std::int64_t newSize) {
  const std::int64_t oldSize = ZKRFiles::FExists(name) ? ZKRFiles::FGetFileSize(name) : 0;
  const std::int64_t growth = newSize - std::max<std::int64_t>(oldSize, 0);
  return growth <= 0 || growth <= ZKRFiles::fDiskFree(name);
}

bool SaveBytes(const std::string& name, std::string_view bytes) {
  if (!HasRoomToReplace(name, static_cast<std::int64_t>(bytes.size()))) return false;
  FileRecord f;
  if (!ZKRFiles::FCreate(f, name)) return false;
  WriteAndClose(f, bytes);
  return true;
}

// Opening for reading and writing clears read-only, so a read-only file is appended to as well.
bool AppendBytes(const std::string& name, std::string_view bytes) {
  FileRecord f;
  std::int32_t previousAttributes = 0;
  if (!ZKRFiles::FOpenRW(f, name, previousAttributes)) return SaveBytes(name, bytes);
  AppendAndClose(f, bytes);
  return true;
}

// Runs the transfer between f and its file; False for no stream or any failure, which the
// transfer reports by raising. The position is rewound only after a success.
template <class Transfer>
bool MoveWholeStream(platform::TMemoryStream* f, Transfer transfer) {
  if (f == nullptr) return false;
  try {
    transfer();
  } catch (const std::exception&) {
    return false;
  }
  f->SetPosition(0);
  return true;
}

}  // namespace

bool ZKRFiles::FLoadFileToStrA(std::string& s, const std::string& sFN) {
  return DeliverWhole(s, LoadWhole(sFN), AsTheyAre);
}

bool ZKRFiles::FLoadFileToStrA(std::string& s, const std::string& sFN, std::uint32_t cOffset,
                               std::uint32_t cSize) {
  return DeliverRange(s, LoadRange(sFN, cOffset, cSize), AsTheyAre);
}

bool ZKRFiles::FLoadFileToStr(std::string& s, const std::string& sFN) {
  return DeliverWhole(s, LoadWhole(sFN), FromUtf16Le);
}

bool ZKRFiles::FLoadFileToStr(std::string& s, const std::string& sFN, std::uint32_t cOffset,
                              std::uint32_t cSize) {
  return DeliverRange(s, LoadRange(sFN, cOffset, cSize), FromUtf16Le);
}

bool ZKRFiles::FSaveStrToFileA(const std::string& s, const std::string& sFN) {
  return SaveBytes(sFN, s);
}

bool ZKRFiles::FSaveStrToFile(const std::string& s, const std::string& sFN) {
  return SaveBytes(sFN, Utf8ToUtf16Le(s));
}

bool ZKRFiles::FSaveStrToFileAddOrCreateA(const std::string& s, const std::string& sFN) {
  return AppendBytes(sFN, s);
}

bool ZKRFiles::FSaveStrToFileAddOrCreate(const std::string& s, const std::string& sFN) {
  return AppendBytes(sFN, Utf8ToUtf16Le(s));
}

bool ZKRFiles::fStreamLoadFromFile(platform::TMemoryStream* f, const std::string& FileName) {
  return MoveWholeStream(f, [&] { f->LoadFromFile(FileName); });
}

bool ZKRFiles::fStreamSaveToFile(platform::TMemoryStream* f, const std::string& FileName) {
  if (f != nullptr && !HasRoomToReplace(FileName, f->Size())) return false;
  return MoveWholeStream(f, [&] { f->SaveToFile(FileName); });
}

}  // namespace salvorin::files
