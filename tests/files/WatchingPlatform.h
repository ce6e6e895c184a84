// A platform that passes every call to the native one, counts the handles left open and can play
// a disk with little room left.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/Platform.h"

namespace salvorin::testing {

class WatchingPlatform final : public platform::Platform {
 public:
  // The code a write reports once the room is used up.
  static constexpr platform::ErrorCode kDiskFull = 28;

  // From now on writes deliver at most `bytes` more bytes in all: a write that crosses the limit
  // delivers what fits and reports success, as a full disk does on Linux; the next one fails.
  void LimitFreeSpace(std::uint64_t bytes) { freeSpace_ = bytes; }
  int OpenHandles() const { return openHandles_; }

  platform::Handle CreateFile(const std::string& name, platform::Access access,
                              platform::Share share, platform::Creation creation) override;
  bool ReadFile(platform::Handle file, void* buffer, std::uint32_t count,
                std::uint32_t* bytesRead) override;
  bool WriteFile(platform::Handle file, const void* buffer, std::uint32_t count,
                 std::uint32_t* bytesWritten) override;
  bool SetFilePointer(platform::Handle file, std::int64_t distance, platform::SeekOrigin origin,
                      std::int64_t* newPosition) override;
  bool GetFileSize(platform::Handle file, std::int64_t* size) override;
  bool SetEndOfFile(platform::Handle file) override;
  bool FlushFileBuffers(platform::Handle file) override;
  bool CloseHandle(platform::Handle file) override;
  std::uint32_t GetFileAttributes(const std::string& name) override;
  bool SetFileAttributes(const std::string& name, std::uint32_t attributes) override;
  platform::ErrorCode GetLastError() override;
  void SetLastError(platform::ErrorCode code) override;
  std::string ErrorText(platform::ErrorCode code) override;

 private:
  std::uint64_t freeSpace_ = std::numeric_limits<std::uint64_t>::max();
  int openHandles_ = 0;
};

}  // namespace salvorin::testing
