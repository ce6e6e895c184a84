/*
 * Implements seekable byte streams on a few virtual calls, and a file stream that passes those
 * calls to the Platform returned by Current(). Small helpers decode the mode word into access and
 * share values before the file is opened. Read and Write report a short count, which ReadBuffer
 * and WriteBuffer turn into exceptions; CopyFrom relies on these to stop a copy. Reads, writes and
 * seeks share one position, so their order matters.
 */
#include "platform/Streams.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace salvorin::platform {
namespace {

std::string Reason() {
  Platform& os = Current();
  return os.ErrorText(os.GetLastError());
}

Share ShareOf(std::uint16_t mode) {
  switch (mode & 0xF0) {
    case fmShareExclusive: return Share::None;
    case fmShareDenyWrite: return Share::Read;
    default: return Share::ReadWrite;
  }
}

std::optional<SeekOrigin> SeekOriginOf(std::uint16_t origin) {
  switch (origin) {
    case 0: return SeekOrigin::Begin;
    case 1: return SeekOrigin::Current;
    case 2: return SeekOrigin::End;
    default: return std::nullopt;
  }
}

// All eight high bits must be set, and share bits in the low byte do not matter: 0xFF10 is still a
// create.
bool IsCreate(std::uint16_t mode) { return (mode & fmCreate) == fmCreate; }

Share CreateShareOf(std::uint16_t mode) {
  // Without share bits, as in 0xFF00, this gives Share::Read, where ShareOf would fall to its
  // default, Share::ReadWrite.
  return (mode & 0xF0) == 0 ? Share::Read : ShareOf(mode);
}

constexpr std::int32_t kCopyBlock = 0xF000;

Access AccessOf(std::uint16_t mode) {
  switch (mode & 0x03) {
    case fmOpenWrite: return Access::Write;
    case fmOpenReadWrite: return Access::ReadWrite;
    default: return Access::Read;
  }
}

}  // namespace

std::int64_t TStream::Size() {
  // Measuring moves the stream to its end, so the old position is saved first and restored
  // afterwards.
  const std::int64_t position = Seek(0, SeekOrigin::Current);
  const std::int64_t size = Seek(0, SeekOrigin::End);
  Seek(position, SeekOrigin::Begin);
  return size;
}

std::int32_t TStream::Seek(std::int32_t offset, std::uint16_t origin) {
  const auto seekOrigin = SeekOriginOf(origin);
  if (!seekOrigin) return static_cast<std::int32_t>(Position());
  return static_cast<std::int32_t>(Seek(std::int64_t{offset}, *seekOrigin));
}

void TStream::ReadBuffer(void* buffer, std::int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // Catches a negative argument as well as a Size() of -1, which TFileStream gives when the size
  // query fails.
  if (count < 0) throw EReadError("Stream read error");
  std::vector<char> block(kCopyBlock);
  for (std::int64_t left = count; left > 0;) {
    // The last block is cut to what is left: 100000 bytes go as 61440, then 38560.
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, kCopyBlock));
    source.ReadBuffer(block.data(), n);
    WriteBuffer(block.data(), n);
    left -= n;
  }
  return count;
}

TFileStream::TFileStream(const std::string& fileName, std::uint16_t mode) : fileName_(fileName) {
  Platform& os = Current();
  if (IsCreate(mode)) {
    handle_ =
        os.CreateFile(fileName, Access::ReadWrite, CreateShareOf(mode), Creation::CreateAlways);
    if (handle_ == kInvalidHandle)
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + Reason());
  } else {
    handle_ = os.CreateFile(fileName, AccessOf(mode), ShareOf(mode), Creation::OpenExisting);
    if (handle_ == kInvalidHandle)
      throw EFOpenError("Cannot open file \"" + fileName + "\". " + Reason());
  }
}

TFileStream::~TFileStream() {
  if (handle_ != kInvalidHandle) Current().CloseHandle(handle_);
}

std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
  std::uint32_t n = 0;
  // A failed call returns 0, just as the end of the file does; ReadBuffer raises EReadError for
  // both.
  if (count <= 0 || !Current().ReadFile(handle_, buffer, static_cast<std::uint32_t>(count), &n))
    return 0;
  return static_cast<std::int32_t>(n);
}

std::int32_t TFileStream::Write(const void* buffer, std::int32_t count) {
  std::uint32_t n = 0;
  if (count <= 0 || !Current().WriteFile(handle_, buffer, static_cast<std::uint32_t>(count), &n))
    return 0;
  return static_cast<std::int32_t>(n);
}

std::int64_t TFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t position = -1;
  if (!Current().SetFilePointer(handle_, offset, origin, &position)) return -1;
  return position;
}

std::int64_t TFileStream::Size() {
  std::int64_t size = -1;
  // Asks the system for the size, so it needs none of the seeks of the base version.
  return Current().GetFileSize(handle_, &size) ? size : -1;
}

}  // namespace salvorin::platform
