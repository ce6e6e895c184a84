// A platform that passes every call to the real one, except what a test sets up: physical drives
// and volumes served from files, reads of a file that fail over a chosen byte, and writes that
// stop once a byte allowance is used up, as on a full disk. It records what was asked of it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace salvorin::testing {

struct FakeGeometry {
  std::int64_t cylinders;
  std::uint32_t mediaType, tracksPerCylinder, sectorsPerTrack, bytesPerSector;
};

struct FakeDrive {
  std::string backingFile;                         // the drive's bytes
  std::optional<FakeGeometry> geometry;            // else derived from the file's length
  bool geometryFails = false;
  std::optional<std::array<std::uint8_t, 512>> identify;  // else the identify command fails
  std::uint32_t identifyReplyBytes = 528;          // what the reply's byte count says
};

struct FakeVolume {
  std::string backingFile;
  std::uint32_t driveType = platform::DRIVE_FIXED;
  std::optional<std::string> label = std::string();  // nullopt: the label query fails
  std::optional<std::int64_t> totalBytes;            // nullopt: the capacity query fails
  std::int64_t freeBytes = -1;
};

class FakePlatform final : public platform::Platform {
 public:
  FakePlatform() : real_(platform::Native()) {}

  // Devices by the names the streams open: physical drive n and the volume of a letter.
  void AddPhysicalDrive(int number, FakeDrive drive) { drives_[number] = std::move(drive); }
  void AddVolume(char letter, FakeVolume volume);

  // What was asked: every name opened (also the ones that failed), the byte position of every
  // seek from the start, and every SMART command block sent.
  std::vector<std::string> opened;
  std::vector<platform::Access> openedAccess;
  std::vector<std::int64_t> seeks;
  std::vector<std::array<std::uint8_t, 32>> smartCommands;
  std::vector<std::string> shellOpened;
  void KeepShellClosed() { shellClosed_ = true; }

  // Every read of `file` that covers byte `offset` fails with the system's I/O error.
  void FailReadsAt(const std::string& file, std::int64_t offset) {
    failingReads_[file].push_back({offset, false, false});
  }
  // The first read of `file` that reaches byte `offset` or beyond fails as the device had gone,
  // and so does every read after it.
  void VanishAt(const std::string& file, std::int64_t offset) {
    failingReads_[file].push_back({offset, true, false});
  }
  // Every read of `file` that covers byte `offset` is delivered a tenth of a second late, as a
  // slow card delivers some of its blocks.
  void DelayReadsAt(const std::string& file, std::int64_t offset) {
    failingReads_[file].push_back({offset, false, true});
  }
  // All files together take `bytes` more bytes: a write that crosses the limit delivers what
  // fits and reports success, as a full disk does on Linux; the next one fails with kDiskFull.
  void AllowWrites(std::int64_t bytes) { writeAllowance_ = bytes; }
  // The free space that every path outside the served volumes reports (their file system's size
  // is reported as twice that).
  void SetFreeSpace(std::optional<std::int64_t> bytes) { freeSpace_ = bytes; }
  // Handles opened through this platform and not closed yet.
  int OpenHandles() const { return openHandles_; }

#ifdef _WIN32
  static constexpr platform::ErrorCode kDiskFull = 112;  // ERROR_DISK_FULL
#else
  static constexpr platform::ErrorCode kDiskFull = 28;  // ENOSPC
#endif

  platform::Handle CreateFile(const std::string& name, platform::Access access, platform::Share share,
                              platform::Creation creation, bool writeThrough = false) override;
  bool ReadFile(platform::Handle file, void* buffer, std::uint32_t count,
                std::uint32_t* bytesRead) override;
  bool WriteFile(platform::Handle file, const void* buffer, std::uint32_t count,
                 std::uint32_t* bytesWritten) override;
  bool SetFilePointer(platform::Handle file, std::int64_t distance, platform::SeekOrigin origin,
                      std::int64_t* newPosition) override;
  bool GetFileSize(platform::Handle file, std::int64_t* size) override {
    return real_.GetFileSize(file, size);
  }
  bool SetEndOfFile(platform::Handle file) override { return real_.SetEndOfFile(file); }
  bool FlushFileBuffers(platform::Handle file) override { return real_.FlushFileBuffers(file); }
  bool CloseHandle(platform::Handle file) override;
  bool DeviceIoControl(platform::Handle device, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* bytesReturned) override;
  std::uint32_t GetDriveType(const std::string& rootPath) override;
  bool GetVolumeLabel(const std::string& rootPath, std::string* label) override;
  bool GetDiskFreeSpaceEx(const std::string& path, std::int64_t* freeBytesAvailable,
                          std::int64_t* totalBytes, std::int64_t* totalFreeBytes) override;
  // The disk driver's count is the number of drives served.
  platform::RegistryRead ReadRegistryInteger(const std::string& keyPath,
                                             const std::string& valueName,
                                             std::int32_t* value) override;
  std::uint32_t GetFileAttributes(const std::string& name) override {
    return real_.GetFileAttributes(name);
  }
  bool SetFileAttributes(const std::string& name, std::uint32_t attributes) override {
    return real_.SetFileAttributes(name, attributes);
  }
  platform::Handle FindFirstFile(const std::string& pattern, platform::FindData* data) override {
    return real_.FindFirstFile(pattern, data);
  }
  bool FindNextFile(platform::Handle search, platform::FindData* data) override {
    return real_.FindNextFile(search, data);
  }
  bool FindClose(platform::Handle search) override { return real_.FindClose(search); }
  bool DeleteFile(const std::string& name) override { return real_.DeleteFile(name); }
  bool MoveFile(const std::string& oldName, const std::string& newName) override {
    return real_.MoveFile(oldName, newName);
  }
  bool ReplaceFile(const std::string& oldName, const std::string& newName) override {
    return real_.ReplaceFile(oldName, newName);
  }
  bool GetShortPathName(const std::string& longName, std::string* shortName) override {
    return real_.GetShortPathName(longName, shortName);
  }
  bool FileTimeToLocalFileTime(platform::FileTime utc, platform::FileTime* local) override {
    return real_.FileTimeToLocalFileTime(utc, local);
  }
  bool ListProcesses(std::vector<platform::ProcessEntry>* processes) override {
    return real_.ListProcesses(processes);
  }
  bool GetFirstModulePath(std::uint32_t processId, std::string* path) override {
    return real_.GetFirstModulePath(processId, path);
  }
  platform::ErrorCode GetLastError() override { return real_.GetLastError(); }
  void SetLastError(platform::ErrorCode code) override { real_.SetLastError(code); }
  std::string ErrorText(platform::ErrorCode code) override { return real_.ErrorText(code); }
  bool CreateDirectory(const std::string& name) override { return real_.CreateDirectory(name); }
  bool RemoveDirectory(const std::string& name) override { return real_.RemoveDirectory(name); }
  bool SetCurrentDirectory(const std::string& name) override {
    return real_.SetCurrentDirectory(name);
  }
  // Folders the fake puts on a device, as (folder, device name): every path within the folder
  // lies on that device.
  std::vector<std::pair<std::string, std::string>> foldersOnDevices;
  bool IsPathOnDevice(const std::string& path, const std::string& deviceName) override {
    return std::any_of(foldersOnDevices.begin(), foldersOnDevices.end(), [&](const auto& entry) {
      return entry.second == deviceName && path.starts_with(entry.first);
    });
  }

  bool GetFullPathName(const std::string& name, std::string* fullName) override {
    return real_.GetFullPathName(name, fullName);
  }

  // ---- Processes, the shell, special folders, the temporary folder and shortcuts ----
  bool CreateProcess(const ProcessLaunch& launch, std::uint32_t* exitCode) override {
    return real_.CreateProcess(launch, exitCode);
  }
  bool RunCommandScript(const std::string& scriptFile) override {
    return real_.RunCommandScript(scriptFile);
  }
  // Records what the shell was asked to open; after KeepShellClosed, opens nothing.
  bool ShellExecute(const std::string& verb, const std::string& file,
                    const std::string& parameters) override {
    shellOpened.push_back(verb + " " + file + (parameters.empty() ? "" : " " + parameters));
    return shellClosed_ || real_.ShellExecute(verb, file, parameters);
  }
  bool GetSpecialFolderPath(std::int32_t csidl, std::string* path) override {
    return real_.GetSpecialFolderPath(csidl, path);
  }
  bool GetTempPath(std::string* path) override { return real_.GetTempPath(path); }
  ShortcutWrite CreateShortcut(const ShellLink& link, const std::string& shortcutFile) override {
    return real_.CreateShortcut(link, shortcutFile);
  }

  // The system's code for an I/O error, as the faults report it.
  static platform::ErrorCode IoErrorCode();
  // The system's code for a read of a device that went away.
  static platform::ErrorCode GoneErrorCode();

 private:
  const FakeVolume* VolumeOf(const std::string& rootPath) const;
  bool AnswerGeometry(const FakeDrive& drive, platform::Handle handle, void* out,
                      std::uint32_t outSize, std::uint32_t* bytesReturned);
  bool AnswerIdentify(const FakeDrive& drive, const void* in, std::uint32_t inSize, void* out,
                      std::uint32_t outSize, std::uint32_t* bytesReturned);

  platform::Platform& real_;
  std::map<int, FakeDrive> drives_;
  std::map<char, FakeVolume> volumes_;
  std::map<platform::Handle, int> driveHandles_;
  struct FailingRead {
    std::int64_t offset;
    bool gone;
    bool late;  // read all the same, only late
  };
  bool shellClosed_ = false;
  std::map<std::string, std::vector<FailingRead>> failingReads_;
  std::map<platform::Handle, std::vector<FailingRead>> failingHandles_;
  std::optional<std::int64_t> writeAllowance_;
  int openHandles_ = 0;
  std::optional<std::int64_t> freeSpace_;
};

}  // namespace salvorin::testing
