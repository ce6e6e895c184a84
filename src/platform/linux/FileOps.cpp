#include "platform/linux/FileOps.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

namespace salvorin::platform::linux_backend {
namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;

// Some file systems cannot refuse to replace within the rename itself.
bool NoReplaceUnsupported(int error) { return error == EINVAL || error == ENOSYS; }

int RenameUnlessTaken(const std::string& oldName, const std::string& newName) {
  struct stat taken {};
  if (::lstat(newName.c_str(), &taken) == 0) return EEXIST;
  return ::rename(oldName.c_str(), newName.c_str()) == 0 ? 0 : errno;
}

int RemoveOrKeep(const std::string& name, int error) {
  std::error_code ignored;
  std::filesystem::remove(name, ignored);
  return error;
}

// Windows moves a file to another volume by copying it with its dates and deleting the old one;
// a folder it does not move across volumes.
int CopyAcrossFileSystems(const std::string& oldName, const std::string& newName) {
  struct stat status {};
  if (::stat(oldName.c_str(), &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return EXDEV;
  std::error_code error;
  std::filesystem::copy_file(oldName, newName, error);
  if (error) return error.value();
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  if (::utimensat(AT_FDCWD, newName.c_str(), times, 0) != 0) return RemoveOrKeep(newName, errno);
  if (::unlink(oldName.c_str()) != 0) return RemoveOrKeep(newName, errno);
  return 0;
}

int OpenRetryingInterrupts(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool OpensForWriting(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

bool IsReadOnlyFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0;
}

SysResult<int> CloseAndFail(int fd, int error) {
  ::close(fd);
  return SysResult<int>::Error(error);
}

}  // namespace

// Devices and pipes are not files that can be emptied, so only a regular file is truncated.
// An open never waits, as on Windows: a named pipe (a FIFO) would otherwise hold the caller until
// its other end is opened. It opens at once, or fails when nothing reads what it would write, and
// then reads and writes as usual.
SysResult<int> OpenLikeWindows(const std::string& path, int flags, mode_t mode) {
  const int fd = OpenRetryingInterrupts(path, (flags & ~O_TRUNC) | O_NONBLOCK, mode);
  if (fd < 0) return SysResult<int>::Error(errno);
  if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    return CloseAndFail(fd, errno);
  if (!OpensForWriting(flags)) return SysResult<int>::Ok(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return CloseAndFail(fd, errno);
  if (IsReadOnlyFile(status)) return CloseAndFail(fd, EACCES);
  if ((flags & O_TRUNC) && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0)
    return CloseAndFail(fd, errno);
  return SysResult<int>::Ok(fd);
}

// Windows refuses to delete a read-only file, and a folder.
int DeleteLikeWindows(const std::string& name) {
  struct stat status {};
  if (::lstat(name.c_str(), &status) != 0) return errno;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (!S_ISLNK(status.st_mode) && (status.st_mode & S_IWUSR) == 0) return EACCES;
  return ::unlink(name.c_str()) == 0 ? 0 : errno;
}

int RemoveFolderLikeWindows(const std::string& name) {
  struct stat link {}, target {};
  if (::lstat(name.c_str(), &link) != 0) return errno;
  if (S_ISLNK(link.st_mode) && ::stat(name.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
    return ::unlink(name.c_str()) == 0 ? 0 : errno;
  return ::rmdir(name.c_str()) == 0 ? 0 : errno;
}

SysResult<std::string> FullPathOf(const std::string& name) {
  if (name.empty()) return SysResult<std::string>::Error(ENOENT);
  if (name.front() == '/') return SysResult<std::string>::Ok(name);
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return SysResult<std::string>::Error(error.value());
  return SysResult<std::string>::Ok((current / name).string());
}

int MoveWithoutReplacing(const std::string& oldName, const std::string& newName) {
  if (::renameat2(AT_FDCWD, oldName.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  const int error = errno;
  if (NoReplaceUnsupported(error)) return RenameUnlessTaken(oldName, newName);
  if (error == EXDEV) return CopyAcrossFileSystems(oldName, newName);
  return error;
}

bool LocalFileTime(FileTime utc, FileTime* local) {
  const auto ticks = static_cast<std::int64_t>(utc);
  const std::time_t seconds = ticks / kTicksPerSecond - kSecondsFrom1601To1970;
  std::tm parts{};
  if (::localtime_r(&seconds, &parts) == nullptr) return false;
  *local = static_cast<FileTime>(ticks + parts.tm_gmtoff * kTicksPerSecond);
  return true;
}

}  // namespace salvorin::platform::linux_backend
