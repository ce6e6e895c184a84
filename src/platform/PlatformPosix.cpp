// The Linux backend: the Windows calls answered with POSIX ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/Platform.h"
#include "platform/linux/CommandLine.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/DeviceNames.h"
#include "platform/linux/DeviceTable.h"
#include "platform/linux/DirectRead.h"
#include "platform/linux/DiskQueries.h"
#include "platform/linux/FileOps.h"
#include "platform/linux/FileSearch.h"
#include "platform/linux/PathDevices.h"
#include "platform/linux/Processes.h"
#include "platform/linux/Spawn.h"
#include "platform/linux/SpecialFolders.h"
#include "platform/linux/Volumes.h"

namespace salvorin::platform {
namespace {

using namespace linux_backend;

// Failures are kept here as errno values, one per thread, as Windows keeps its last error. Success
// does not clear the code, so it has meaning only straight after a call that failed or, for
// WriteFile, fell short.
thread_local ErrorCode lastError = 0;

// Has to run directly after the failing system call, before another call can overwrite errno. The
// constant false lets a method end with "return Fail()".
bool Fail() {
  lastError = static_cast<ErrorCode>(errno);
  return false;
}

// Without CreateAlways the file has to exist already. O_CLOEXEC keeps the descriptor out of
// programs started later, and O_DSYNC makes each write wait until its data has reached the device.
int OpenFlags(Access access, Creation creation, bool writeThrough) {
  int flags = O_CLOEXEC | (writeThrough ? O_DSYNC : 0);
  switch (access) {
    case Access::Read:
    // A handle for device commands is opened read-only here, so writing through it fails with
    // EBADF.
    case Access::DeviceCommands: flags |= O_RDONLY; break;
    case Access::Write: flags |= O_WRONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
  }
  if (creation == Creation::CreateAlways) flags |= O_CREAT | O_TRUNC;
  return flags;
}

// Raw devices are read around the page cache (DirectRead.h); where the system refuses that,
// through it.
SysResult<int> OpenForDirectReads(const std::string& path, int flags) {
  const auto opened = OpenLikeWindows(path, flags | DirectReadFlag(), 0666);
  // EINVAL is how open refuses direct access. Other errors, such as a missing node or a denied
  // permission, are returned without a second attempt.
  return !opened && opened.error() == EINVAL ? OpenLikeWindows(path, flags, 0666) : opened;
}

// The /dev node a Windows device name stands for; nothing when it names no drive or volume.
std::optional<std::string> DeviceNodeOf(const std::string& name) {
  const DeviceTable devices(ReadBlockListing());
  const BlockDevice* device = nullptr;
  // The optional itself is tested, not the number in it, so drive 0 counts as found.
  if (const auto number = PhysicalDriveNumber(name)) device = devices.Drive(*number);
  if (const auto letter = VolumeDeviceLetter(name)) device = devices.Volume(*letter);
  if (device == nullptr) return std::nullopt;
  // The pointer is used only while the local table is alive; the caller gets a string of its own.
  return "/dev/" + device->name;
}

// Gives nothing both for a path that is no volume root and for a letter without a volume. A caller
// that must tell these apart has to test VolumeRootLetter itself, as FreeSpaceAt does.
std::optional<BlockDevice> VolumeAtRoot(const std::string& rootPath) {
  const auto letter = VolumeRootLetter(rootPath);
  if (!letter) return std::nullopt;
  const DeviceTable devices(ReadBlockListing());
  const BlockDevice* volume = devices.Volume(*letter);
  if (volume == nullptr) return std::nullopt;
  return *volume;
}

// Writes the lowest byte first whatever the host's byte order: 512 in 4 bytes becomes 00 02 00 00.
// Higher bytes that do not fit are dropped, and more than 8 bytes would shift past the width of
// the value.
void PutLittleEndian(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// DISK_GEOMETRY as Windows reports it for a disk: 255 heads, 63 sectors, 512-byte sectors.
void WriteDiskGeometry(const DiskSize& size, std::uint8_t* out) {
  constexpr std::uint32_t kTracksPerCylinder = 255;
  constexpr std::uint32_t kSectorsPerTrack = 63;
  constexpr std::uint32_t kBytesPerSector = 512;
  constexpr std::uint32_t kRemovableMedia = 11;
  constexpr std::uint32_t kFixedMedia = 12;
  // A cylinder is 255 * 63 * 512 = 8,225,280 bytes and only whole ones count. A disk of
  // 8,000,000,000 bytes gives 972 cylinders, so multiplying the geometry out yields 7,994,972,160
  // bytes, a little less than the disk holds.
  const std::uint64_t cylinders =
      size.bytes / (std::uint64_t{kTracksPerCylinder} * kSectorsPerTrack * kBytesPerSector);
  // The layout is one 8-byte field followed by four 4-byte fields, 24 bytes in all, which has to
  // agree with kDiskGeometrySize. AnswerGeometry checks that the buffer is that large.
  PutLittleEndian(out, cylinders, 8);
  PutLittleEndian(out + 8, size.removable ? kRemovableMedia : kFixedMedia, 4);
  PutLittleEndian(out + 12, kTracksPerCylinder, 4);
  PutLittleEndian(out + 16, kSectorsPerTrack, 4);
  PutLittleEndian(out + 20, kBytesPerSector, 4);
}

constexpr std::uint32_t kDiskGeometrySize = 24;
// The fixed part of SENDCMDINPARAMS, without the one-byte buffer that ends the structure.
constexpr std::uint32_t kSendCmdInSize = 32;
// The 4-byte cBufferSize comes first, then one-byte registers of which the command is the seventh:
// 4 + 6 = 10.
constexpr std::uint32_t kCommandRegOffset = 10;
constexpr std::uint8_t kIdentifyDeviceCommand = 0xEC;
constexpr std::uint32_t kSendCmdOutHeaderSize = 16;
// WriteSendCmdOut copies data.size() bytes, so this size holds only while IdentifyData is a plain
// array of single bytes.
constexpr std::uint32_t kSendCmdOutSize = kSendCmdOutHeaderSize + sizeof(IdentifyData);

// SENDCMDOUTPARAMS: cBufferSize, a zeroed DRIVERSTATUS, then the data.
void WriteSendCmdOut(const IdentifyData& data, std::uint8_t* out) {
  // Clearing comes first because the length is then written over the first 4 bytes. The 12 bytes
  // after it stay zero, which tells the caller that the driver met no error.
  std::memset(out, 0, kSendCmdOutHeaderSize);
  PutLittleEndian(out, data.size(), 4);
  std::memcpy(out + kSendCmdOutHeaderSize, data.data(), data.size());
}

// For errors that arrive as a value; errno is neither read nor changed.
bool FailWith(int error) {
  lastError = static_cast<ErrorCode>(error);
  return false;
}

// The open searches: the matches each has still to hand out, by handle.
class SearchTable {
 public:
  // The complete list of matches is stored at the start, so files that appear or vanish during the
  // search do not alter what Next hands out.
  Handle Open(std::vector<FindData> matches) {
    const std::lock_guard lock(mutex_);
    // Numbers count up and are not reused, so a closed search does not become valid again. They
    // are independent of file descriptors: search 3 and open file 3 can exist together, and
    // FindClose and CloseHandle cannot stand in for each other.
    const Handle handle = next_++;
    searches_[handle] = {std::move(matches), 0};
    return handle;
  }
  // ENOENT when the search has no more matches, EBADF when there is no such search.
  int Next(Handle search, FindData* data) {
    // The lock is held until the match has been copied out, so that a Close on another thread
    // cannot free the list in between.
    const std::lock_guard lock(mutex_);
    const auto found = searches_.find(search);
    if (found == searches_.end()) return EBADF;
    // Bound by reference, because advancing nextMatch has to change the stored search and not a
    // copy.
    auto& [matches, nextMatch] = found->second;
    // At the end the data is left untouched and the search stays open: further calls give ENOENT
    // again until Close removes it.
    if (nextMatch == matches.size()) return ENOENT;
    *data = matches[nextMatch++];
    return 0;
  }
  bool Close(Handle search) {
    const std::lock_guard lock(mutex_);
    // erase returns how many entries it removed, so an unknown handle or a second close gives 0
    // and thus false.
    return searches_.erase(search) == 1;
  }

 private:
  struct Search {
    std::vector<FindData> matches;
    std::size_t next = 0;
  };
  // Guards both the map and the handle counter; each public method takes it for its whole run.
  std::mutex mutex_;
  std::map<Handle, Search> searches_;
  Handle next_ = 1;
};

// File handles are bare descriptors and nothing is remembered about them; only searches are kept
// in the object. One instance serves all threads, so any state added here needs its own lock.
class PosixPlatform final : public Platform {
 public:
  // The share mode is unnamed because it has no effect here: no lock is taken on the opened file.
  Handle CreateFile(const std::string& name, Access access, Share, Creation creation,
                    bool writeThrough) override {
    std::string path = name;
    if (IsDeviceName(name)) {
      const auto node = DeviceNodeOf(name);
      if (!node) {
        lastError = ENOENT;
        return kInvalidHandle;
      }
      path = *node;
    }
    const int flags = OpenFlags(access, creation, writeThrough);
    // The test is on the name as given, since path already holds the /dev node. Devices opened for
    // writing or for commands do not get the direct-read flag.
    const auto opened = IsDeviceName(name) && access == Access::Read
                            ? OpenForDirectReads(path, flags)
                            : OpenLikeWindows(path, flags, 0666);
    if (!opened) {
      FailWith(opened.error());
      return kInvalidHandle;
    }
    const int fd = *opened;
    struct stat st {};
    // Linux lets a folder be opened for reading, while the Windows call refuses one opened this
    // way. The check uses the descriptor rather than the name, so it concerns exactly what was
    // opened.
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
    // With a count of 1000, reads of 600 and 400 bytes are joined into one answer. A count of 0
    // succeeds at once without touching the file.
    std::uint32_t done = 0;
    while (done < count) {
      const ssize_t n =
          ReadAtPosition(static_cast<int>(file), static_cast<char*>(buffer) + done, count - done);
      // A signal arrived before any byte was transferred, so the same request is simply made
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Bytes already delivered turn the error into a short but successful read, and lastError
        // is left alone. Only a read that got nothing returns false.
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
    // Success does not mean that everything was written; the caller has to compare the count. If
    // 4096 bytes are asked for and the disk is full after 1024, the result is true with 1024
    // written and lastError set to ENOSPC.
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
      // Without this a write that makes no progress would loop forever.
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
    // A position beyond the end is accepted and the file grows only at a later write; one before
    // the start fails with EINVAL. A distance of 0 from Current just reports the position.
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

  // The current position becomes the length, so SetFilePointer goes first. In a 300-byte file,
  // position 100 cuts it to 100 bytes and position 500 extends it with zeros.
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
    // An interrupted close ends here as well, as its descriptor is already free. Closing again
    // could hit a file that another thread has just opened under the same number.
    return true;
  }

  std::uint32_t GetFileAttributes(const std::string& name) override {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
      // Called only to store the error; here failure is shown by the returned attribute value.
      Fail();
      return attr::kInvalid;
    }
    return AttributesOf(st, name);
  }

  // Only the read-only bit can be carried by a Linux file: set, it takes every write permission
  // away; clear, it gives the owner write permission back.
  bool SetFileAttributes(const std::string& name, std::uint32_t attributes) override {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return Fail();
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type, which chmod
    // does not take.
    mode_t mode = st.st_mode & 07777;
    // Setting read-only turns 0666 into 0444, and clearing it then gives 0644: write permission
    // for group and others does not come back. Other attribute bits are ignored without an error.
    if (attributes & attr::kReadOnly)
      mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
      mode |= S_IWUSR;
    if (::chmod(name.c_str(), mode) != 0) return Fail();
    return true;
  }

  Handle FindFirstFile(const std::string& pattern, FindData* data) override {
    auto matches = FindMatches(pattern);
    if (!matches) {
      FailWith(matches.error());
      return kInvalidHandle;
    }
    const Handle search = searches_.Open(*matches);
    // Takes the first match the same way as later ones, so the caller's next FindNextFile
    // continues with the second.
    FindNextFile(search, data);
    return search;
  }

  // False also marks the normal end of a search: lastError is then ENOENT, whereas an unknown
  // handle gives EBADF.
  bool FindNextFile(Handle search, FindData* data) override {
    const int error = searches_.Next(search, data);
    return error == 0 || FailWith(error);
  }

  bool FindClose(Handle search) override { return searches_.Close(search) || FailWith(EBADF); }

  bool DeleteFile(const std::string& name) override {
    const int error = DeleteLikeWindows(name);
    return error == 0 || FailWith(error);
  }

  bool MoveFile(const std::string& oldName, const std::string& newName) override {
    const int error = MoveWithoutReplacing(oldName, newName);
    return error == 0 || FailWith(error);
  }

  // rename swaps the target in one step, so others see either the old file or the new one. It
  // cannot cross file systems and then fails with EXDEV.
  bool ReplaceFile(const std::string& oldName, const std::string& newName) override {
    return ::rename(oldName.c_str(), newName.c_str()) == 0 || Fail();
  }

  // Linux keeps no short names, like a Windows volume that has them turned off.
  bool GetShortPathName(const std::string& longName, std::string* shortName) override {
    struct stat st {};
    // The result of stat is not used; the call only makes a missing path fail.
    if (::stat(longName.c_str(), &st) != 0) return Fail();
    *shortName = longName;
    return true;
  }

  bool FileTimeToLocalFileTime(FileTime utc, FileTime* local) override {
    return LocalFileTime(utc, local) || FailWith(EOVERFLOW);
  }

  bool ListProcesses(std::vector<ProcessEntry>* processes) override {
    auto running = RunningProcesses();
    if (!running) return FailWith(running.error());
    *processes = *running;
    return true;
  }

  bool GetFirstModulePath(std::uint32_t processId, std::string* path) override {
    const auto executable = ExecutableOf(processId);
    if (!executable) return FailWith(executable.error());
    *path = *executable;
    return true;
  }

  bool DeviceIoControl(Handle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                       void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) override {
    *bytesReturned = 0;
    // The returned count was set to 0 beforehand, so each failing branch reports no data. Unknown
    // codes give ENOTTY, the error Linux itself uses for an unsupported ioctl.
    switch (code) {
      case IOCTL_DISK_GET_DRIVE_GEOMETRY:
        return AnswerGeometry(static_cast<int>(device), out, outSize, bytesReturned);
      case SMART_RCV_DRIVE_DATA:
        return AnswerSmartCommand(static_cast<int>(device), in, inSize, out, outSize,
                                  bytesReturned);
      default:
        lastError = ENOTTY;
        return false;
    }
  }

  std::uint32_t GetDriveType(const std::string& rootPath) override {
    const auto volume = VolumeAtRoot(rootPath);
    // A path that is no volume root and a letter without a volume get the same answer, and
    // lastError is not touched.
    if (!volume) return DRIVE_NO_ROOT_DIR;
    return IsOnRemovableDisk(*volume) ? DRIVE_REMOVABLE : DRIVE_FIXED;
  }

  bool GetVolumeLabel(const std::string& rootPath, std::string* label) override {
    const auto volume = VolumeAtRoot(rootPath);
    if (!volume) {
      lastError = ENOENT;
      return false;
    }
    const auto found = VolumeLabel("/dev/" + volume->name);
    if (!found) {
      lastError = static_cast<ErrorCode>(found.error());
      return false;
    }
    *label = *found;
    return true;
  }

  bool GetDiskFreeSpaceEx(const std::string& path, std::int64_t* freeBytesAvailable,
                          std::int64_t* totalBytes, std::int64_t* totalFreeBytes) override {
    const auto space = FreeSpaceAt(path);
    if (!space) {
      lastError = static_cast<ErrorCode>(space.error());
      return false;
    }
    if (freeBytesAvailable) *freeBytesAvailable = space->availableToCaller;
    if (totalBytes) *totalBytes = space->total;
    if (totalFreeBytes) *totalFreeBytes = space->totalFree;
    return true;
  }

  bool IsPathOnDevice(const std::string& path, const std::string& deviceName) override {
    // The listing is kept beside the table because the device names found under the path are
    // looked up in it to learn their disk.
    const std::vector<BlockDevice> listing = ReadBlockListing();
    const DeviceTable devices(listing);
    const auto drive = PhysicalDriveNumber(deviceName);
    const auto letter = VolumeDeviceLetter(deviceName);
    const BlockDevice* target = drive ? devices.Drive(*drive) : letter ? devices.Volume(*letter) : nullptr;
    // False means "not on it" as well as "no such device", and lastError does not tell which.
    if (target == nullptr) return false;
    for (const std::string& name : BlockDevicesUnder(path)) {
      const auto device = std::find_if(listing.begin(), listing.end(),
                                       [&](const BlockDevice& d) { return d.name == name; });
      if (device == listing.end()) continue;
      // A drive matches through the disk a device belongs to, a volume only through the device
      // itself. If the path lies on sda1 of disk sda, the drive sda matches, but the volume sda2
      // does not.
      if (drive ? device->disk == target->name : device->name == target->name) return true;
    }
    return false;
  }

  RegistryRead ReadRegistryInteger(const std::string& keyPath, const std::string& valueName,
                                   std::int32_t* value) override {
    // There is no registry to read: the one value answered is the number of drives under the disk
    // enumeration key. Everything else is reported missing, without setting lastError.
    if (!IsDiskEnumKey(keyPath)) return RegistryRead::KeyMissing;
    if (!IsDiskCountValue(valueName)) return RegistryRead::ValueMissing;
    *value = static_cast<std::int32_t>(DeviceTable(ReadBlockListing()).Drives().size());
    return RegistryRead::Ok;
  }

  ErrorCode GetLastError() override { return lastError; }
  void SetLastError(ErrorCode code) override { lastError = code; }

  std::string ErrorText(ErrorCode code) override {
    // The text is copied into a string at once, because a later strerror call may reuse its
    // buffer.
    return std::strerror(static_cast<int>(code));
  }

  // ---- Processes, the shell, special folders, the temporary folder and shortcuts ----

  bool CreateProcess(const ProcessLaunch& launch, std::uint32_t* exitCode) override {
    const auto result = Spawn(SpawnRequestFor(launch));
    if (!result) return FailWith(result.error());
    // The exit code is written only when the launch waits; otherwise the caller's variable keeps
    // its old value.
    if (launch.waitForExit) *exitCode = *result;
    return true;
  }

  bool RunCommandScript(const std::string& scriptFile) override {
    // The first argument is the name the shell sees for itself. The script's name is an argument
    // of its own, so spaces in it need no quoting.
    const auto result = Spawn(Request("/bin/sh", {"sh", AsScriptPath(scriptFile)}));
    return result ? true : FailWith(result.error());
  }

  // A program is started with the parameters, as Windows does; documents take none. A file
  // that only carries the execute bit (every file of a FAT card does) is a document.
  bool ShellExecute(const std::string& verb, const std::string& file,
                    const std::string& parameters) override {
    if (!IsOpenVerb(verb)) return FailWith(EINVAL);
    if (IsExecutableFile(file)) {
      const auto started = Spawn(ProgramRequest(file, parameters));
      if (started) return true;
      // ENOEXEC means the system cannot run the file despite its execute bit, so it goes on to the
      // opener as a document. Other errors are final.
      if (started.error() != ENOEXEC) return FailWith(started.error());
    }
    return HandToOpener(file);
  }

  bool GetSpecialFolderPath(std::int32_t csidl, std::string* path) override {
    const auto folder = SpecialFolderPath(csidl);
    if (!folder) return FailWith(ENOENT);
    *path = *folder;
    return true;
  }

  bool GetTempPath(std::string* path) override {
    *path = TempFolderPath();
    return true;
  }

  // There is no link object that could be lacking here, so NoLinkObject is not returned. The
  // link's icon index is not carried over.
  ShortcutWrite CreateShortcut(const ShellLink& link, const std::string& shortcutFile) override {
    const int error = WriteDesktopEntry(shortcutFile, LauncherFor(link, shortcutFile));
    if (error == 0) return ShortcutWrite::Written;
    lastError = static_cast<ErrorCode>(error);
    return ShortcutWrite::NotWritten;
  }

  bool CreateDirectory(const std::string& name) override {
    // The process's umask narrows these permissions. Only the last folder of the path is made, and
    // one that exists already fails with EEXIST.
    return ::mkdir(name.c_str(), 0777) == 0 || Fail();
  }

  bool RemoveDirectory(const std::string& name) override {
    const int error = RemoveFolderLikeWindows(name);
    return error == 0 || FailWith(error);
  }

  bool SetCurrentDirectory(const std::string& name) override {
    // The current folder belongs to the whole process, so this changes what relative names mean on
    // every thread.
    return ::chdir(name.c_str()) == 0 || Fail();
  }

  bool GetFullPathName(const std::string& name, std::string* fullName) override {
    const auto full = FullPathOf(name);
    if (!full) return FailWith(full.error());
    *fullName = *full;
    return true;
  }

 private:
  static SpawnRequest Request(std::string program, std::vector<std::string> arguments) {
    SpawnRequest request;
    request.program = std::move(program);
    request.arguments = std::move(arguments);
    return request;
  }

  // Without a program name, the command line's first word is the program, looked up on PATH;
  // a command line without words still gives the program its own name first.
  static SpawnRequest SpawnRequestFor(const ProcessLaunch& launch) {
    // An empty application name with the command line tool -x "a b" gives the program tool and the
    // arguments tool, -x and a b. The window, console and handle-inheritance settings of the
    // launch are not carried over.
    SpawnRequest request =
        Request(launch.applicationName, SplitWindowsCommandLine(launch.commandLine));
    request.currentDirectory = launch.currentDirectory;
    request.stdOutputFile = launch.stdOutputFile;
    request.idlePriority = launch.idlePriority;
    request.waitForExit = launch.waitForExit;
    if (request.program.empty() && !request.arguments.empty())
      request.program = request.arguments.front();
    if (request.arguments.empty() && !request.program.empty())
      request.arguments.push_back(request.program);
    return request;
  }

  // The interpreter reads a first word beginning with '-' or '+' as options, so a relative name
  // is handed over as a path, which never begins with either.
  static std::string AsScriptPath(const std::string& name) {
    return name.starts_with('/') ? name : "./" + name;
  }

  // A name that begins with '-' would be read as an option by the program that receives it.
  static std::string NotAnOption(const std::string& name) {
    return name.starts_with('-') ? "./" + name : name;
  }

  static bool IsOpenVerb(const std::string& verb) {
    // The length is compared first because std::equal reads as many characters of "open" as the
    // verb has. The cast matters since tolower is undefined for negative values, which a non-ASCII
    // char can have.
    return verb.size() == 4 && std::equal(verb.begin(), verb.end(), "open", [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  }

  // A bare name is the file in the current folder, not a program on PATH.
  static SpawnRequest ProgramRequest(const std::string& file, const std::string& parameters) {
    const bool bare = file.find('/') == std::string::npos;
    // Only the path to start gets "./"; the program still sees the name as given, so setup is
    // started as ./setup with setup as its first argument.
    SpawnRequest request = Request(bare ? "./" + file : file, {file});
    for (std::string& argument : SplitWindowsArguments(parameters))
      request.arguments.push_back(std::move(argument));
    return request;
  }

  // The opener returns once it has handed the file over; its exit code says whether it could.
  static bool HandToOpener(const std::string& file) {
    SpawnRequest request = Request("xdg-open", {"xdg-open", NotAnOption(file)});
    // Without waiting there would be no exit code to judge the result by.
    request.waitForExit = true;
    const auto exitCode = Spawn(request);
    if (!exitCode) return FailWith(exitCode.error());
    return *exitCode == 0 || FailWith(OpenerError(*exitCode));
  }

  // xdg-open exits 2 for a file that does not exist and 3 when no program takes the file.
  static int OpenerError(std::uint32_t exitCode) {
    constexpr std::uint32_t kFileMissing = 2;
    // Any failure code other than 2 becomes ENOEXEC, not just 3.
    return exitCode == kFileMissing ? ENOENT : ENOEXEC;
  }

  // The shortcut file's own name, without the launcher extension.
  static std::string LauncherName(const std::string& shortcutFile) {
    std::string name = std::filesystem::path(shortcutFile).filename().string();
    const std::string extension = ".desktop";
    // Tool.desktop has 12 characters and loses 8, leaving Tool. A file called just .desktop keeps
    // its name, as it would otherwise end up empty.
    if (name.size() > extension.size() && name.ends_with(extension))
      name.resize(name.size() - extension.size());
    return name;
  }

  static Launcher LauncherFor(const ShellLink& link, const std::string& shortcutFile) {
    // The target is the first word of the command, and the link's arguments follow as separate
    // words.
    Launcher launcher{.name = LauncherName(shortcutFile),
                      .command = {link.targetPath},
                      .workingDirectory = link.workingDirectory,
                      .comment = link.description,
                      .icon = link.iconPath};
    for (std::string& argument : SplitWindowsArguments(link.arguments))
      launcher.command.push_back(std::move(argument));
    return launcher;
  }

  bool AnswerGeometry(int fd, void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) {
    if (outSize < kDiskGeometrySize) {
      lastError = EINVAL;
      return false;
    }
    const auto size = SizeOfOpenDisk(fd);
    if (!size) {
      lastError = static_cast<ErrorCode>(size.error());
      return false;
    }
    WriteDiskGeometry(*size, static_cast<std::uint8_t*>(out));
    *bytesReturned = kDiskGeometrySize;
    return true;
  }

  // Only IDENTIFY DEVICE is carried; the handle already names the drive, so bDriveNumber is moot.
  bool AnswerSmartCommand(int fd, const void* in, std::uint32_t inSize, void* out,
                          std::uint32_t outSize, std::uint32_t* bytesReturned) {
    // Both sizes are checked before the command byte is read or anything is written, as the
    // caller's buffers are used through raw pointers.
    if (inSize < kSendCmdInSize || outSize < kSendCmdOutSize) {
      lastError = EINVAL;
      return false;
    }
    if (static_cast<const std::uint8_t*>(in)[kCommandRegOffset] != kIdentifyDeviceCommand) {
      lastError = EOPNOTSUPP;
      return false;
    }
    const auto identify = IdentifyDevice(fd);
    if (!identify) {
      lastError = static_cast<ErrorCode>(identify.error());
      return false;
    }
    WriteSendCmdOut(*identify, static_cast<std::uint8_t*>(out));
    *bytesReturned = kSendCmdOutSize;
    return true;
  }

  SearchTable searches_;

  static SysResult<FreeSpace> FreeSpaceAt(const std::string& path) {
    if (!VolumeRootLetter(path)) return FreeSpaceOfPath(path);
    const auto volume = VolumeAtRoot(path);
    if (!volume) return SysResult<FreeSpace>::Error(ENOENT);
    return FreeSpaceOfVolume(*volume);
  }
};

}  // namespace

bool IsNotFoundError(ErrorCode code) { return code == ENOENT || code == ENXIO || code == ENODEV; }

bool IsAccessDeniedError(ErrorCode code) { return code == EACCES || code == EPERM; }

// ENODEV and ENXIO also count as not found in IsNotFoundError, so a caller that asks both
// questions gets yes twice and its order of tests decides.
bool IsDeviceGoneError(ErrorCode code) {
  return code == ENODEV || code == ENXIO || code == ENOMEDIUM || code == ESHUTDOWN;
}

Platform& Native() {
  // Built at the first call, which C++ guarantees happens once even if threads race, and kept
  // until the program ends, along with any searches left open.
  static PosixPlatform instance;
  return instance;
}

}  // namespace salvorin::platform
