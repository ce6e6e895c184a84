// The operating-system calls the rest of the program makes, by their Windows names, as one
// interface. One object serves the process (Current()); tests swap in their own for a scope.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace salvorin::platform {

using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

// Error codes are the system's own: GetLastError() on Windows, errno on Linux.
using ErrorCode = std::uint32_t;

// DeviceCommands: what a drive's identity query needs. Windows' SMART pass-through asks for
// read and write access; Linux asks the kernel with a read-only descriptor, so that a
// write-protected card still answers.
enum class Access { Read, Write, ReadWrite, DeviceCommands };
enum class Creation { CreateAlways, OpenExisting };
// Other openers' rights while the file is open. Linux does not enforce share modes.
enum class Share { None, Read, ReadWrite };
enum class SeekOrigin { Begin, Current, End };

// Device control codes the program sends, by their Windows values.
inline constexpr std::uint32_t IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x70000;
inline constexpr std::uint32_t SMART_RCV_DRIVE_DATA = 0x7C088;

// GetDriveType's answers.
enum DriveTypeCode : std::uint32_t {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

enum class RegistryRead { Ok, KeyMissing, ValueMissing };

// File attribute bits as Windows defines them; Linux answers them from the file's mode and name.
namespace attr {
inline constexpr std::uint32_t kReadOnly = 0x01;
inline constexpr std::uint32_t kHidden = 0x02;
inline constexpr std::uint32_t kSystem = 0x04;
inline constexpr std::uint32_t kVolumeLabel = 0x08;
inline constexpr std::uint32_t kDirectory = 0x10;
inline constexpr std::uint32_t kArchive = 0x20;
// A link: with kDirectory, a link to a folder, whose contents belong elsewhere.
inline constexpr std::uint32_t kReparsePoint = 0x400;
inline constexpr std::uint32_t kInvalid = 0xFFFFFFFF;
}  // namespace attr

// FILETIME: 100-nanosecond intervals since 1 January 1601.
using FileTime = std::uint64_t;

// What a file search reports of one entry, as WIN32_FIND_DATA carries it.
struct FindData {
  std::uint32_t attributes = 0;
  FileTime creationTime = 0;
  FileTime lastAccessTime = 0;
  FileTime lastWriteTime = 0;
  std::int64_t size = 0;
  std::string fileName;  // without its folder
};

// One running process as a process snapshot lists it.
struct ProcessEntry {
  std::uint32_t processId = 0;
  std::string exeFile;  // the executable's name without its folder
};

// Every call that fails leaves its reason in GetLastError() of the calling thread.
class Platform {
 public:
  virtual ~Platform() = default;

  // Files by name; devices by their Windows names: "\\.\PhysicalDriveN" and "\\.\X:".
  // Write-through asks that writes reach the device before the call returns. A file with the
  // read-only attribute is refused to every writer with the access-denied error.
  virtual Handle CreateFile(const std::string& name, Access access, Share share,
                            Creation creation, bool writeThrough = false) = 0;
  virtual bool ReadFile(Handle file, void* buffer, std::uint32_t count,
                        std::uint32_t* bytesRead) = 0;
  virtual bool WriteFile(Handle file, const void* buffer, std::uint32_t count,
                         std::uint32_t* bytesWritten) = 0;
  virtual bool SetFilePointer(Handle file, std::int64_t distance, SeekOrigin origin,
                              std::int64_t* newPosition) = 0;
  virtual bool GetFileSize(Handle file, std::int64_t* size) = 0;
  virtual bool SetEndOfFile(Handle file) = 0;
  virtual bool FlushFileBuffers(Handle file) = 0;
  virtual bool CloseHandle(Handle file) = 0;

  virtual bool DeviceIoControl(Handle device, std::uint32_t code, const void* in,
                               std::uint32_t inSize, void* out, std::uint32_t outSize,
                               std::uint32_t* bytesReturned) = 0;

  // Volumes by their root, "X:\\".
  virtual std::uint32_t GetDriveType(const std::string& rootPath) = 0;
  // The volume's label; false when the volume cannot be asked.
  virtual bool GetVolumeLabel(const std::string& rootPath, std::string* label) = 0;
  // Capacity and free space of the file system that holds `path` (a volume root or any path).
  virtual bool GetDiskFreeSpaceEx(const std::string& path, std::int64_t* freeBytesAvailable,
                                  std::int64_t* totalBytes, std::int64_t* totalFreeBytes) = 0;

  // Whether the file system that holds `path` (or its nearest existing parent) lies on the
  // device a name gives: "\\.\PhysicalDriveN" (that disk or any of its partitions) or "\\.\X:"
  // (that volume). False when it lies elsewhere or the system cannot tell.
  virtual bool IsPathOnDevice(const std::string& path, const std::string& deviceName) = 0;

  // An integer value under HKEY_LOCAL_MACHINE, read-only.
  virtual RegistryRead ReadRegistryInteger(const std::string& keyPath,
                                           const std::string& valueName,
                                           std::int32_t* value) = 0;

  virtual std::uint32_t GetFileAttributes(const std::string& name) = 0;
  virtual bool SetFileAttributes(const std::string& name, std::uint32_t attributes) = 0;

  // A search of one folder for the names that match the last part of `pattern`, where "*" and
  // "?" are wild. The first match comes with the handle, the others one by one; no more matches
  // is a failure. The handle is closed by FindClose only.
  virtual Handle FindFirstFile(const std::string& pattern, FindData* data) = 0;
  virtual bool FindNextFile(Handle search, FindData* data) = 0;
  virtual bool FindClose(Handle search) = 0;

  virtual bool DeleteFile(const std::string& name) = 0;
  // Renames a file or moves it to another folder; fails when `newName` exists.
  virtual bool MoveFile(const std::string& oldName, const std::string& newName) = 0;
  // Renames a file over `newName` in one step: whoever opens `newName` finds the old file or
  // the new one, never a part of either.
  virtual bool ReplaceFile(const std::string& oldName, const std::string& newName) = 0;
  // The short (8.3) form of an existing name; a system without short names gives the name itself.
  virtual bool GetShortPathName(const std::string& longName, std::string* shortName) = 0;

  // A UTC file time in the system's local time zone.
  virtual bool FileTimeToLocalFileTime(FileTime utc, FileTime* local) = 0;

  virtual bool ListProcesses(std::vector<ProcessEntry>* processes) = 0;
  // The full file name of a process's first module, its executable.
  virtual bool GetFirstModulePath(std::uint32_t processId, std::string* path) = 0;

  virtual ErrorCode GetLastError() = 0;
  virtual void SetLastError(ErrorCode code) = 0;
  // The system's own words for an error code.
  virtual std::string ErrorText(ErrorCode code) = 0;

  // ---- Processes, the shell, special folders, the temporary folder and shortcuts ----
  // Names and command lines are the Windows ones. Linux starts programs itself and never hands
  // a name or a command line to a shell.

  // What CreateProcess starts, and how.
  struct ProcessLaunch {
    // The program. Empty: the first word of the command line, looked up as the system does.
    std::string applicationName;
    // The whole command line the new process receives. Linux splits it into arguments by the
    // rules a Windows program reads its command line by.
    std::string commandLine;
    std::string currentDirectory;  // empty: the caller's
    // When not empty, created (or emptied) and given to the process as its standard output;
    // its standard input and standard error are then the null device.
    std::string stdOutputFile;
    bool inheritHandles = false;
    bool newConsole = false;     // a console window of its own; Linux has none to give
    bool showMinimized = false;  // the first window starts minimised; nothing on Linux
    bool idlePriority = false;   // lowered to idle priority once started
    bool waitForExit = false;
  };
  // False when the output file cannot be created, the process cannot be started, or the wait
  // cannot learn its exit code (on Linux, a caller that ignores SIGCHLD). With waitForExit,
  // *exitCode receives the exit code; Linux reports a process ended by signal N as 128 + N, as
  // its shells do.
  virtual bool CreateProcess(const ProcessLaunch& launch, std::uint32_t* exitCode) = 0;
  // Starts the command interpreter on a script file, which it receives as one argument whatever
  // characters its name holds. Does not wait; true when the interpreter was started.
  virtual bool RunCommandScript(const std::string& scriptFile) = 0;
  // Hands a file to the desktop with a verb ("OPEN"); true when the desktop took it. Linux
  // starts an executable file itself with the parameters and gives any other to its opener,
  // whose end it waits for.
  virtual bool ShellExecute(const std::string& verb, const std::string& file,
                            const std::string& parameters) = 0;
  // The folder a CSIDL number names, without a final separator; false for a number the system
  // does not know.
  virtual bool GetSpecialFolderPath(std::int32_t csidl, std::string* path) = 0;
  // The folder for temporary files, with its final separator.
  virtual bool GetTempPath(std::string* path) = 0;

  // What a shortcut starts.
  struct ShellLink {
    std::string targetPath;
    std::string arguments;  // as the words of a Windows command line
    std::string workingDirectory;
    std::string description;
    std::string iconPath;
    std::int32_t iconIndex = 0;  // the icon within iconPath; Linux launchers have no such index
  };
  enum class ShortcutWrite { Written, NotWritten, NoLinkObject };
  // Writes a shortcut file to the link's target: a shell link on Windows, a desktop-entry
  // launcher on Linux.
  virtual ShortcutWrite CreateShortcut(const ShellLink& link, const std::string& shortcutFile) = 0;
  // ---- Folders and the current folder ----------------------------------------------------
  // One folder; its parent must exist, and an existing name makes it fail.
  virtual bool CreateDirectory(const std::string& name) = 0;
  // An empty folder, or a link to a folder (the link alone).
  virtual bool RemoveDirectory(const std::string& name) = 0;
  // The current folder belongs to the process: every thread shares it.
  virtual bool SetCurrentDirectory(const std::string& name) = 0;
  // `name` made absolute against the current folder.
  virtual bool GetFullPathName(const std::string& name, std::string* fullName) = 0;
};

// The platform object in use.
Platform& Current();

// The backend of the system the program was built for.
Platform& Native();

// Puts another platform in place of the current one until it goes out of scope.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& replacement);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

// What kind of failure a system error code stands for, where callers word them differently.
bool IsNotFoundError(ErrorCode code);
bool IsAccessDeniedError(ErrorCode code);
// The device went away while open: a card pulled out, a disk detached.
bool IsDeviceGoneError(ErrorCode code);

// The native path delimiter.
#ifdef _WIN32
inline constexpr char kPathDelimiter = '\\';
#else
inline constexpr char kPathDelimiter = '/';
#endif

}  // namespace salvorin::platform
