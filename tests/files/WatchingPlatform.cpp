/*
 * Forwards file calls to the native platform while keeping two tallies: how many handles are open
 * and how many bytes may still be written. CreateFile and CloseHandle move the first when they
 * succeed; WriteFile checks and lowers the second. Error codes live in the native platform, so a
 * failure made up here is stored there and GetLastError finds it like a real one.
 */
#include "WatchingPlatform.h"

#include <algorithm>

namespace salvorin::testing {

using platform::Native;

platform::Handle WatchingPlatform::CreateFile(const std::string& name, platform::Access access,
                                              platform::Share share,
                                              platform::Creation creation) {
  const platform::Handle handle = Native().CreateFile(name, access, share, creation);
  if (handle != platform::kInvalidHandle) ++openHandles_;
  return handle;
}

bool WatchingPlatform::ReadFile(platform::Handle file, void* buffer, std::uint32_t count,
                                std::uint32_t* bytesRead) {
  return Native().ReadFile(file, buffer, count, bytesRead);
}

bool WatchingPlatform::WriteFile(platform::Handle file, const void* buffer, std::uint32_t count,
                                 std::uint32_t* bytesWritten) {
  // With 4 bytes left, a write of 10 is cut to 4 and succeeds with 4 in *bytesWritten; the next
  // one has fits 0 and fails. A write of 0 bytes still goes through when no room is left.
  const auto fits = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, freeSpace_));
  if (count > 0 && fits == 0) {
    *bytesWritten = 0;
    Native().SetLastError(kDiskFull);
    return false;
  }
  if (!Native().WriteFile(file, buffer, fits, bytesWritten)) return false;
  // The largest value means "no limit" and must stay as it is. Otherwise the bytes reported as
  // written are taken off, not the bytes asked for.
  if (freeSpace_ != std::numeric_limits<std::uint64_t>::max()) freeSpace_ -= *bytesWritten;
  return true;
}

bool WatchingPlatform::SetFilePointer(platform::Handle file, std::int64_t distance,
                                      platform::SeekOrigin origin, std::int64_t* newPosition) {
  return Native().SetFilePointer(file, distance, origin, newPosition);
}

bool WatchingPlatform::GetFileSize(platform::Handle file, std::int64_t* size) {
  return Native().GetFileSize(file, size);
}

bool WatchingPlatform::SetEndOfFile(platform::Handle file) { return Native().SetEndOfFile(file); }

bool WatchingPlatform::FlushFileBuffers(platform::Handle file) {
  return Native().FlushFileBuffers(file);
}

bool WatchingPlatform::CloseHandle(platform::Handle file) {
  const bool closed = Native().CloseHandle(file);
  if (closed) --openHandles_;
  return closed;
}

std::uint32_t WatchingPlatform::GetFileAttributes(const std::string& name) {
  return Native().GetFileAttributes(name);
}

bool WatchingPlatform::SetFileAttributes(const std::string& name, std::uint32_t attributes) {
  return Native().SetFileAttributes(name, attributes);
}

platform::ErrorCode WatchingPlatform::GetLastError() { return Native().GetLastError(); }

void WatchingPlatform::SetLastError(platform::ErrorCode code) { Native().SetLastError(code); }

std::string WatchingPlatform::ErrorText(platform::ErrorCode code) {
  return Native().ErrorText(code);
}

}  // namespace salvorin::testing
