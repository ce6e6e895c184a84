// A platform that passes every call to the real one, except the faults a test asks for: reads of a
// file that fail over a chosen byte, and writes that stop once a byte allowance is used up, as on
// a full disk.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/Platform.h"

namespace salvorin::testing {

class FakePlatform final : public platform::Platform {
 public:
  FakePlatform() : real_(platform::Native()) {}

  // Every read of `file` that covers byte `offset` fails with the system's I/O error.
  void FailReadsAt(const std::string& file, std::int64_t offset) { failingReads_[file] = offset; }
  // All files together take `bytes` more bytes: a write that crosses the limit delivers what
  // fits and reports success, as a full disk does on Linux; the next one fails with kDiskFull.
  void AllowWrites(std::int64_t bytes) { writeAllowance_ = bytes; }
  // Handles opened through this platform and not closed yet.
  int OpenHandles() const { return openHandles_; }

  static constexpr platform::ErrorCode kDiskFull = 28;  // ENOSPC

  platform::Handle CreateFile(const std::string& name, platform::Access access, platform::Share share,
                              platform::Creation creation, bool writeThrough = false) override;
  bool ReadFile(platform::Handle file, void* buffer, std::uint32_t count,
                std::uint32_t* bytesRead) override;
  bool WriteFile(platform::Handle file, const void* buffer, std::uint32_t count,
                 std::uint32_t* bytesWritten) override;
  bool SetFilePointer(platform::Handle file, std::int64_t distance, platform::SeekOrigin origin,
                      std::int64_t* newPosition) override {
    return real_.SetFilePointer(file, distance, origin, newPosition);
  }
  bool GetFileSize(platform::Handle file, std::int64_t* size) override {
    return real_.GetFileSize(file, size);
  }
  bool SetEndOfFile(platform::Handle file) override { return real_.SetEndOfFile(file); }
  bool FlushFileBuffers(platform::Handle file) override { return real_.FlushFileBuffers(file); }
  bool CloseHandle(platform::Handle file) override;
  bool DeviceIoControl(platform::Handle device, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* bytesReturned) override {
    return real_.DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
  }
  std::uint32_t GetDriveType(const std::string& rootPath) override {
    return real_.GetDriveType(rootPath);
  }
  bool GetVolumeLabel(const std::string& rootPath, std::string* label) override {
    return real_.GetVolumeLabel(rootPath, label);
  }
  bool GetDiskFreeSpaceEx(const std::string& path, std::int64_t* freeBytesAvailable,
                          std::int64_t* totalBytes, std::int64_t* totalFreeBytes) override {
    return real_.GetDiskFreeSpaceEx(path, freeBytesAvailable, totalBytes, totalFreeBytes);
  }
  platform::RegistryRead ReadRegistryInteger(const std::string& keyPath,
                                             const std::string& valueName,
                                             std::int32_t* value) override {
    return real_.ReadRegistryInteger(keyPath, valueName, value);
  }
  std::uint32_t GetFileAttributes(const std::string& name) override {
    return real_.GetFileAttributes(name);
  }
  bool SetFileAttributes(const std::string& name, std::uint32_t attributes) override {
    return real_.SetFileAttributes(name, attributes);
  }
  platform::ErrorCode GetLastError() override { return real_.GetLastError(); }
  void SetLastError(platform::ErrorCode code) override { real_.SetLastError(code); }
  std::string ErrorText(platform::ErrorCode code) override { return real_.ErrorText(code); }

  // The system's code for an I/O error, as the faults report it.
  static platform::ErrorCode IoErrorCode();

 private:
  platform::Platform& real_;
  std::map<std::string, std::int64_t> failingReads_;
  std::map<platform::Handle, std::int64_t> failingHandles_;
  std::optional<std::int64_t> writeAllowance_;
  int openHandles_ = 0;
};

}  // namespace salvorin::testing
