#include "FakePlatform.h"

#include <algorithm>
#include <cerrno>

namespace salvorin::testing {

platform::ErrorCode FakePlatform::IoErrorCode() { return EIO; }

platform::Handle FakePlatform::CreateFile(const std::string& name, platform::Access access,
                                          platform::Share share, platform::Creation creation,
                                          bool writeThrough) {
  const platform::Handle handle = real_.CreateFile(name, access, share, creation, writeThrough);
  if (handle == platform::kInvalidHandle) return handle;
  ++openHandles_;
  const auto failing = failingReads_.find(name);
  if (failing != failingReads_.end())
    failingHandles_[handle] = failing->second;
  return handle;
}

bool FakePlatform::ReadFile(platform::Handle file, void* buffer, std::uint32_t count,
                            std::uint32_t* bytesRead) {
  const auto failing = failingHandles_.find(file);
  if (failing != failingHandles_.end()) {
    std::int64_t position = 0;
    real_.SetFilePointer(file, 0, platform::SeekOrigin::Current, &position);
    if (position <= failing->second && failing->second < position + count) {
      *bytesRead = 0;
      real_.SetLastError(IoErrorCode());
      return false;
    }
  }
  return real_.ReadFile(file, buffer, count, bytesRead);
}

bool FakePlatform::WriteFile(platform::Handle file, const void* buffer, std::uint32_t count,
                             std::uint32_t* bytesWritten) {
  if (!writeAllowance_) return real_.WriteFile(file, buffer, count, bytesWritten);
  const auto allowed = static_cast<std::uint32_t>(std::min<std::int64_t>(count, *writeAllowance_));
  if (allowed == 0 && count > 0) {
    *bytesWritten = 0;
    real_.SetLastError(kDiskFull);
    return false;
  }
  const bool ok = real_.WriteFile(file, buffer, allowed, bytesWritten);
  *writeAllowance_ -= *bytesWritten;
  return ok;
}

bool FakePlatform::CloseHandle(platform::Handle file) {
  failingHandles_.erase(file);
  const bool closed = real_.CloseHandle(file);
  if (closed) --openHandles_;
  return closed;
}

}  // namespace salvorin::testing
