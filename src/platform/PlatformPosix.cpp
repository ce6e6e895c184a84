// The Linux backend: the Windows calls answered with POSIX ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Platform.h"

namespace salvorin::platform {
namespace {

thread_local ErrorCode lastError = 0;

bool Fail() {
  lastError = static_cast<ErrorCode>(errno);
  return false;
}

int OpenFlags(Access access, Creation creation) {
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::Read: flags |= O_RDONLY; break;
    case Access::Write: flags |= O_WRONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
  }
  if (creation == Creation::CreateAlways) flags |= O_CREAT | O_TRUNC;
  return flags;
}

bool StartsHidden(const std::string& name) {
  const auto slash = name.find_last_of('/');
  const auto base = slash == std::string::npos ? name : name.substr(slash + 1);
  return base.size() > 1 && base[0] == '.' && base != "..";
}

class PosixPlatform final : public Platform {
 public:
  Handle CreateFile(const std::string& name, Access access, Share, Creation creation,
                    bool) override {
    int fd;
    do {
      fd = ::open(name.c_str(), OpenFlags(access, creation), 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      Fail();
      return kInvalidHandle;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      lastError = EISDIR;
      return kInvalidHandle;
    }
    return fd;
  }

  // Like the Windows call, a read delivers what it can: the count falls short only at the end of
  // the data or where an error stops it; the error itself is reported by the next read.
  bool ReadFile(Handle file, void* buffer, std::uint32_t count, std::uint32_t* bytesRead) override {
    std::uint32_t done = 0;
    while (done < count) {
      const ssize_t n = ::read(static_cast<int>(file), static_cast<char*>(buffer) + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (done > 0) break;
        *bytesRead = 0;
        return Fail();
      }
      if (n == 0) break;
      done += static_cast<std::uint32_t>(n);
    }
    *bytesRead = done;
    return true;
  }

  bool WriteFile(Handle file, const void* buffer, std::uint32_t count,
                 std::uint32_t* bytesWritten) override {
    std::uint32_t done = 0;
    while (done < count) {
      const ssize_t n =
          ::write(static_cast<int>(file), static_cast<const char*>(buffer) + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (done > 0) {
          lastError = static_cast<ErrorCode>(errno);
          break;
        }
        *bytesWritten = 0;
        return Fail();
      }
      if (n == 0) break;
      done += static_cast<std::uint32_t>(n);
    }
    *bytesWritten = done;
    return true;
  }

  bool SetFilePointer(Handle file, std::int64_t distance, SeekOrigin origin,
                      std::int64_t* newPosition) override {
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t pos = ::lseek(static_cast<int>(file), static_cast<off_t>(distance), whence);
    if (pos < 0) return Fail();
    if (newPosition) *newPosition = pos;
    return true;
  }

  bool GetFileSize(Handle file, std::int64_t* size) override {
    struct stat st {};
    if (::fstat(static_cast<int>(file), &st) != 0) return Fail();
    *size = st.st_size;
    return true;
  }

  bool SetEndOfFile(Handle file) override {
    const off_t pos = ::lseek(static_cast<int>(file), 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(static_cast<int>(file), pos) != 0) return Fail();
    return true;
  }

  bool FlushFileBuffers(Handle file) override {
    if (::fsync(static_cast<int>(file)) != 0) return Fail();
    return true;
  }

  bool CloseHandle(Handle file) override {
    if (file < 0) {
      lastError = EBADF;
      return false;
    }
    // Linux closes the descriptor even when close reports an error, so it is never retried.
    if (::close(static_cast<int>(file)) != 0 && errno != EINTR) return Fail();
    return true;
  }

  std::uint32_t GetFileAttributes(const std::string& name) override {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
      Fail();
      return attr::kInvalid;
    }
    std::uint32_t result = S_ISDIR(st.st_mode) ? attr::kDirectory : attr::kArchive;
    if ((st.st_mode & S_IWUSR) == 0) result |= attr::kReadOnly;
    if (StartsHidden(name)) result |= attr::kHidden;
    return result;
  }

  // Only the read-only bit can be carried by a Linux file: set, it takes every write permission
  // away; clear, it gives the owner write permission back.
  bool SetFileAttributes(const std::string& name, std::uint32_t attributes) override {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return Fail();
    mode_t mode = st.st_mode & 07777;
    if (attributes & attr::kReadOnly)
      mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
      mode |= S_IWUSR;
    if (::chmod(name.c_str(), mode) != 0) return Fail();
    return true;
  }

  bool DeviceIoControl(Handle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                       std::uint32_t* bytesReturned) override {
    *bytesReturned = 0;
    lastError = ENOTTY;
    return false;
  }

  std::uint32_t GetDriveType(const std::string&) override { return DRIVE_NO_ROOT_DIR; }

  bool GetVolumeLabel(const std::string&, std::string*) override {
    lastError = ENOENT;
    return false;
  }

  bool GetDiskFreeSpaceEx(const std::string&, std::int64_t*, std::int64_t*, std::int64_t*) override {
    lastError = ENOENT;
    return false;
  }

  RegistryRead ReadRegistryInteger(const std::string&, const std::string&, std::int32_t*) override {
    return RegistryRead::KeyMissing;
  }

  ErrorCode GetLastError() override { return lastError; }
  void SetLastError(ErrorCode code) override { lastError = code; }

  std::string ErrorText(ErrorCode code) override {
    return std::strerror(static_cast<int>(code));
  }
};

}  // namespace

bool IsNotFoundError(ErrorCode code) { return code == ENOENT || code == ENXIO || code == ENODEV; }

bool IsAccessDeniedError(ErrorCode code) { return code == EACCES || code == EPERM; }

Platform& Native() {
  static PosixPlatform instance;
  return instance;
}

}  // namespace salvorin::platform
