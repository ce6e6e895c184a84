// The Windows backend: thin forwarding to the Windows API.
//
// The interface is declared before <windows.h>, whose macros share its names (DRIVE_FIXED, the
// IOCTL codes, CreateFile and the other A/W pairs); the function macros are then undone so that
// the members below override the interface's calls and do not become CreateFileA and its kind.
#include "platform/Platform.h"
#include "platform/Console.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <windows.h>
#include <winioctl.h>
#include <tlhelp32.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#undef CreateFile
#undef DeleteFile
#undef MoveFile
#undef ReplaceFile
#undef FindFirstFile
#undef FindNextFile
#undef GetShortPathName
#undef GetDriveType
#undef GetDiskFreeSpaceEx
#undef GetFileAttributes
#undef SetFileAttributes
#undef CreateProcess
#undef ShellExecute
#undef GetTempPath
#undef CreateDirectory
#undef RemoveDirectory
#undef SetCurrentDirectory
#undef GetFullPathName

namespace salvorin::platform {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

DWORD DesiredAccess(Access access) {
  switch (access) {
    case Access::Read: return GENERIC_READ;
    case Access::Write: return GENERIC_WRITE;
    case Access::ReadWrite:
    case Access::DeviceCommands: return GENERIC_READ | GENERIC_WRITE;
  }
  return 0;
}

DWORD ShareMode(Share share) {
  switch (share) {
    case Share::None: return 0;
    case Share::Read: return FILE_SHARE_READ;
    case Share::ReadWrite: return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
  return 0;
}

HANDLE SystemHandle(Handle file) { return reinterpret_cast<HANDLE>(file); }

bool IsFolder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// GetDiskFreeSpaceExW answers for any folder of the volume, but not for a file or for a name that
// does not exist yet (the file about to be written), so those are asked through their nearest
// existing folder; a relative name none of whose folders exists is asked of the current folder's
// volume (an empty result). The trailing separator is what the call demands of a share's root.
std::wstring FolderForFreeSpace(const std::string& path) {
  std::filesystem::path folder = Wide(path);
  while (folder.has_relative_path() && !IsFolder(folder)) folder = folder.parent_path();
  std::wstring result = folder.wstring();
  if (!result.empty() && result.back() != L'\\' && result.back() != L'/') result += L'\\';
  return result;
}

// Raw devices, "\\.\PhysicalDriveN" and "\\.\X:", are read around the system's cache: a cached
// read of a failing card fails for the neighbours of an unreadable sector too, so readable
// sectors are lost and the wrong sector is blamed.
bool IsRawDeviceName(const std::string& name) { return name.starts_with(R"(\\.\)"); }

constexpr DWORD kSectorBytes = 512;
constexpr std::size_t kMemoryAlignment = 4096;

struct AlignedFree {
  void operator()(void* p) const { _aligned_free(p); }
};

// An uncached read needs an aligned buffer and whole sectors: a caller's buffer or length that
// is not so goes through an aligned buffer, and the position then moves back to just past the
// bytes handed over.
bool ReadThroughAlignedBuffer(HANDLE file, void* buffer, std::uint32_t count,
                              std::uint32_t* bytesRead) {
  *bytesRead = 0;
  const DWORD sectors = (count + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
  const std::unique_ptr<void, AlignedFree> aligned(_aligned_malloc(sectors, kMemoryAlignment));
  if (!aligned) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  DWORD n = 0;
  if (!::ReadFile(file, aligned.get(), sectors, &n, nullptr)) return false;
  const DWORD delivered = std::min<DWORD>(n, count);
  std::memcpy(buffer, aligned.get(), delivered);
  *bytesRead = delivered;
  if (n == delivered) return true;
  LARGE_INTEGER back;
  back.QuadPart = -static_cast<LONGLONG>(n - delivered);
  return ::SetFilePointerEx(file, back, nullptr, FILE_CURRENT) != FALSE;
}

// The volume GUID name ("\\?\Volume{...}\") of the volume that holds a path; empty when the
// system cannot tell.
std::wstring VolumeNameOf(const std::wstring& path) {
  wchar_t mountPoint[MAX_PATH] = {};
  wchar_t volume[MAX_PATH] = {};
  if (!GetVolumePathNameW(path.c_str(), mountPoint, MAX_PATH) ||
      !GetVolumeNameForVolumeMountPointW(mountPoint, volume, MAX_PATH))
    return {};
  return volume;
}

// The numbers of the disks a volume lies on.
std::vector<DWORD> DisksOfVolume(const std::wstring& volumeName) {
  std::vector<DWORD> disks;
  if (volumeName.size() < 5) return disks;
  // The device is the name without its final separator, in the \\.\ namespace.
  std::wstring device = volumeName.substr(0, volumeName.size() - 1);
  device[2] = L'.';
  const HANDLE volume = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (volume == INVALID_HANDLE_VALUE) return disks;
  constexpr DWORD kMostExtents = 32;
  std::vector<std::uint8_t> reply(sizeof(VOLUME_DISK_EXTENTS) + kMostExtents * sizeof(DISK_EXTENT));
  DWORD n = 0;
  if (::DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, reply.data(),
                        static_cast<DWORD>(reply.size()), &n, nullptr)) {
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(reply.data());
    for (DWORD i = 0; i < extents->NumberOfDiskExtents; ++i)
      disks.push_back(extents->Extents[i].DiskNumber);
  }
  ::CloseHandle(volume);
  return disks;
}

std::optional<DWORD> PhysicalDriveNumber(const std::string& deviceName) {
  const std::string prefix = R"(\\.\PhysicalDrive)";
  if (!deviceName.starts_with(prefix) || deviceName.size() == prefix.size() ||
      deviceName.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
    return std::nullopt;
  return static_cast<DWORD>(std::stoul(deviceName.substr(prefix.size())));
}

// "\\.\X:" gives "X:\".
std::optional<std::wstring> VolumeRootOf(const std::string& deviceName) {
  if (deviceName.size() != 6 || !IsRawDeviceName(deviceName) || deviceName[5] != ':')
    return std::nullopt;
  return std::wstring{static_cast<wchar_t>(deviceName[4]), L':', L'\\'};
}

FileTime FileTimeOf(const FILETIME& time) {
  return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME SystemFileTime(FileTime time) {
  return {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
}

FindData FindDataOf(const WIN32_FIND_DATAW& found) {
  FindData data;
  data.attributes = found.dwFileAttributes;
  data.creationTime = FileTimeOf(found.ftCreationTime);
  data.lastAccessTime = FileTimeOf(found.ftLastAccessTime);
  data.lastWriteTime = FileTimeOf(found.ftLastWriteTime);
  data.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) |
                                        found.nFileSizeLow);
  data.fileName = Utf8(found.cFileName);
  return data;
}

// Closes a tool-help snapshot on every way out.
class Snapshot {
 public:
  Snapshot(DWORD what, DWORD processId) : handle_(CreateToolhelp32Snapshot(what, processId)) {}
  ~Snapshot() {
    if (valid()) ::CloseHandle(handle_);
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};
// ---- Processes, the shell, special folders, the temporary folder and shortcuts ----

// Inheritable, so that the started process can write its standard output into it.
HANDLE CreateOutputFile(const std::string& name) {
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  return CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, &inheritable,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// With an output file, standard input and standard error stay null.
STARTUPINFOW StartupRecord(const Platform::ProcessLaunch& launch, HANDLE output) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (output != INVALID_HANDLE_VALUE) {
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
  }
  if (launch.showMinimized) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_MINIMIZE;
  }
  return startup;
}

const wchar_t* NullIfEmpty(const std::wstring& text) {
  return text.empty() ? nullptr : text.c_str();
}

// The command line is handed over in a buffer of its own: CreateProcessW may write into it.
bool StartProcess(const std::wstring& application, std::wstring commandLine, bool inheritHandles,
                  DWORD flags, const std::wstring& folder, STARTUPINFOW& startup,
                  PROCESS_INFORMATION& process) {
  return CreateProcessW(NullIfEmpty(application), commandLine.data(), nullptr, nullptr,
                        inheritHandles, flags, nullptr, NullIfEmpty(folder), &startup,
                        &process) != FALSE;
}

void CloseProcessHandles(const PROCESS_INFORMATION& process) {
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

bool FollowProcess(const PROCESS_INFORMATION& process, const Platform::ProcessLaunch& launch,
                   std::uint32_t* exitCode) {
  if (launch.idlePriority) SetPriorityClass(process.hProcess, IDLE_PRIORITY_CLASS);
  bool ok = true;
  if (launch.waitForExit) {
    WaitForSingleObjectEx(process.hProcess, INFINITE, FALSE);
    DWORD code = 0;
    ok = GetExitCodeProcess(process.hProcess, &code) != FALSE;
    *exitCode = code;
  }
  CloseProcessHandles(process);
  return ok;
}

// A folder the shell names with a final separator (Wine's Documents) loses it; a drive's root
// keeps its own.
std::string WithoutFinalSeparator(std::string folder) {
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

// The item list is freed only when the shell's allocator owns it.
void ReleaseItemList(LPITEMIDLIST items) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator))) return;
  if (allocator->DidAlloc(items) > 0) allocator->Free(items);
  allocator->Release();
}

void SetLinkFields(IShellLinkW& link, const Platform::ShellLink& fields) {
  link.SetPath(Wide(fields.targetPath).c_str());
  link.SetArguments(Wide(fields.arguments).c_str());
  link.SetWorkingDirectory(Wide(fields.workingDirectory).c_str());
  link.SetDescription(Wide(fields.description).c_str());
  link.SetIconLocation(Wide(fields.iconPath).c_str(), fields.iconIndex);
}

Platform::ShortcutWrite SaveLink(IShellLinkW& link, const std::string& shortcutFile) {
  IPersistFile* file = nullptr;
  if (FAILED(link.QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))))
    return Platform::ShortcutWrite::NoLinkObject;
  const HRESULT saved = file->Save(Wide(shortcutFile).c_str(), TRUE);
  file->Release();
  if (SUCCEEDED(saved)) return Platform::ShortcutWrite::Written;
  ::SetLastError(HRESULT_CODE(saved));
  return Platform::ShortcutWrite::NotWritten;
}

class Win32Platform final : public Platform {
 public:
  Handle CreateFile(const std::string& name, Access access, Share share, Creation creation,
                    bool writeThrough) override {
    const HANDLE h =
        CreateFileW(Wide(name).c_str(), DesiredAccess(access), ShareMode(share), nullptr,
                    creation == Creation::CreateAlways ? CREATE_ALWAYS : OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | (writeThrough ? FILE_FLAG_WRITE_THROUGH : 0) |
                        (IsRawDeviceName(name) ? FILE_FLAG_NO_BUFFERING : 0),
                    nullptr);
    if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
    if (IsRawDeviceName(name)) {
      const std::lock_guard lock(uncachedMutex_);
      uncached_.insert(h);
    }
    return reinterpret_cast<Handle>(h);
  }
  bool ReadFile(Handle file, void* buffer, std::uint32_t count, std::uint32_t* bytesRead) override {
    const bool aligned = reinterpret_cast<std::uintptr_t>(buffer) % kMemoryAlignment == 0 &&
                         count % kSectorBytes == 0;
    if (!aligned && IsUncached(SystemHandle(file)))
      return ReadThroughAlignedBuffer(SystemHandle(file), buffer, count, bytesRead);
    DWORD n = 0;
    const bool ok = ::ReadFile(SystemHandle(file), buffer, count, &n, nullptr) != FALSE;
    *bytesRead = n;
    return ok;
  }
  bool WriteFile(Handle file, const void* buffer, std::uint32_t count,
                 std::uint32_t* bytesWritten) override {
    DWORD n = 0;
    const bool ok = ::WriteFile(SystemHandle(file), buffer, count, &n, nullptr) != FALSE;
    *bytesWritten = n;
    return ok;
  }
  bool SetFilePointer(Handle file, std::int64_t distance, SeekOrigin origin,
                      std::int64_t* newPosition) override {
    LARGE_INTEGER move{}, result{};
    move.QuadPart = distance;
    const DWORD method = origin == SeekOrigin::Begin     ? FILE_BEGIN
                         : origin == SeekOrigin::Current ? FILE_CURRENT
                                                         : FILE_END;
    if (!SetFilePointerEx(SystemHandle(file), move, &result, method)) return false;
    if (newPosition) *newPosition = result.QuadPart;
    return true;
  }
  bool GetFileSize(Handle file, std::int64_t* size) override {
    LARGE_INTEGER result{};
    if (!GetFileSizeEx(SystemHandle(file), &result)) return false;
    *size = result.QuadPart;
    return true;
  }
  bool SetEndOfFile(Handle file) override { return ::SetEndOfFile(SystemHandle(file)) != FALSE; }
  bool FlushFileBuffers(Handle file) override {
    return ::FlushFileBuffers(SystemHandle(file)) != FALSE;
  }
  bool CloseHandle(Handle file) override {
    {
      const std::lock_guard lock(uncachedMutex_);
      uncached_.erase(SystemHandle(file));
    }
    return ::CloseHandle(SystemHandle(file)) != FALSE;
  }

  bool DeviceIoControl(Handle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                       void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) override {
    DWORD n = 0;
    const bool ok = ::DeviceIoControl(SystemHandle(device), code, const_cast<void*>(in), inSize,
                                      out, outSize, &n, nullptr) != FALSE;
    *bytesReturned = n;
    return ok;
  }

  std::uint32_t GetDriveType(const std::string& rootPath) override {
    return GetDriveTypeW(Wide(rootPath).c_str());
  }
  bool GetVolumeLabel(const std::string& rootPath, std::string* label) override {
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(Wide(rootPath).c_str(), name, MAX_PATH + 1, nullptr, nullptr,
                               nullptr, nullptr, 0))
      return false;
    *label = Utf8(name);
    return true;
  }
  bool GetDiskFreeSpaceEx(const std::string& path, std::int64_t* freeBytesAvailable,
                          std::int64_t* totalBytes, std::int64_t* totalFreeBytes) override {
    const std::wstring folder = FolderForFreeSpace(path);
    ULARGE_INTEGER available{}, total{}, totalFree{};
    if (!GetDiskFreeSpaceExW(folder.empty() ? nullptr : folder.c_str(), &available, &total,
                             &totalFree))
      return false;
    if (freeBytesAvailable) *freeBytesAvailable = static_cast<std::int64_t>(available.QuadPart);
    if (totalBytes) *totalBytes = static_cast<std::int64_t>(total.QuadPart);
    if (totalFreeBytes) *totalFreeBytes = static_cast<std::int64_t>(totalFree.QuadPart);
    return true;
  }

  // The registry answers with an error code instead of setting the thread's last error; it is
  // stored there so that callers learn why, as from every other call.
  bool IsPathOnDevice(const std::string& path, const std::string& deviceName) override {
    const std::wstring pathVolume = VolumeNameOf(FolderForFreeSpace(path));
    if (pathVolume.empty()) return false;
    if (const auto root = VolumeRootOf(deviceName)) return VolumeNameOf(*root) == pathVolume;
    const auto drive = PhysicalDriveNumber(deviceName);
    if (!drive) return false;
    const std::vector<DWORD> disks = DisksOfVolume(pathVolume);
    return std::find(disks.begin(), disks.end(), *drive) != disks.end();
  }

  RegistryRead ReadRegistryInteger(const std::string& keyPath, const std::string& valueName,
                                   std::int32_t* value) override {
    const std::string subKey = keyPath.starts_with('\\') ? keyPath.substr(1) : keyPath;
    HKEY key = nullptr;
    const LSTATUS opened =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(subKey).c_str(), 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) {
      ::SetLastError(static_cast<DWORD>(opened));
      return RegistryRead::KeyMissing;
    }
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD size = sizeof data;
    const LSTATUS queried = RegQueryValueExW(key, Wide(valueName).c_str(), nullptr, &type,
                                             reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(key);
    if (queried != ERROR_SUCCESS || type != REG_DWORD) {
      ::SetLastError(queried != ERROR_SUCCESS ? static_cast<DWORD>(queried)
                                              : ERROR_INVALID_DATATYPE);
      return RegistryRead::ValueMissing;
    }
    *value = static_cast<std::int32_t>(data);
    return RegistryRead::Ok;
  }

  std::uint32_t GetFileAttributes(const std::string& name) override {
    return GetFileAttributesW(Wide(name).c_str());
  }
  bool SetFileAttributes(const std::string& name, std::uint32_t attributes) override {
    return SetFileAttributesW(Wide(name).c_str(), attributes) != FALSE;
  }

  Handle FindFirstFile(const std::string& pattern, FindData* data) override {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Wide(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return kInvalidHandle;
    *data = FindDataOf(found);
    return reinterpret_cast<Handle>(search);
  }
  bool FindNextFile(Handle search, FindData* data) override {
    WIN32_FIND_DATAW found{};
    if (!FindNextFileW(SystemHandle(search), &found)) return false;
    *data = FindDataOf(found);
    return true;
  }
  bool FindClose(Handle search) override { return ::FindClose(SystemHandle(search)) != FALSE; }

  bool DeleteFile(const std::string& name) override {
    return DeleteFileW(Wide(name).c_str()) != FALSE;
  }
  bool MoveFile(const std::string& oldName, const std::string& newName) override {
    return MoveFileW(Wide(oldName).c_str(), Wide(newName).c_str()) != FALSE;
  }
  bool ReplaceFile(const std::string& oldName, const std::string& newName) override {
    return MoveFileExW(Wide(oldName).c_str(), Wide(newName).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  }
  // A short name that does not fit MAX_PATH characters is no answer.
  bool GetShortPathName(const std::string& longName, std::string* shortName) override {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD n = GetShortPathNameW(Wide(longName).c_str(), buffer, MAX_PATH);
    if (n == 0) return false;
    if (n >= MAX_PATH) {
      ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return false;
    }
    *shortName = Utf8(std::wstring(buffer, n));
    return true;
  }

  bool FileTimeToLocalFileTime(FileTime utc, FileTime* local) override {
    const FILETIME in = SystemFileTime(utc);
    FILETIME out{};
    if (!::FileTimeToLocalFileTime(&in, &out)) return false;
    *local = FileTimeOf(out);
    return true;
  }

  bool ListProcesses(std::vector<ProcessEntry>* processes) override {
    const Snapshot snapshot(TH32CS_SNAPPROCESS, 0);
    if (!snapshot.valid()) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    processes->clear();
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
      processes->push_back({entry.th32ProcessID, Utf8(entry.szExeFile)});
    return true;
  }
  bool GetFirstModulePath(std::uint32_t processId, std::string* path) override {
    const Snapshot snapshot(TH32CS_SNAPMODULE, processId);
    if (!snapshot.valid()) return false;
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    if (!Module32FirstW(snapshot.get(), &module)) return false;
    *path = Utf8(module.szExePath);
    return true;
  }

  ErrorCode GetLastError() override { return ::GetLastError(); }
  void SetLastError(ErrorCode code) override { ::SetLastError(code); }
  // Asked in UTF-16 and handed on in UTF-8, like every other name and text of the interface.
  // The thread's last error is left as it was: callers word a failure and then ask for its code
  // (the stream constructors raise with the text, their callers read the code), and
  // FormatMessageW or LocalFree may change it.
  std::string ErrorText(ErrorCode code) override {
    const DWORD lastError = ::GetLastError();
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string result = n ? Utf8(std::wstring(text, n)) : "Windows error " + std::to_string(code);
    if (text) LocalFree(text);
    ::SetLastError(lastError);
    while (!result.empty() &&
           (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
      result.pop_back();
    return result;
  }

  // ---- Processes, the shell, special folders, the temporary folder and shortcuts ----

  // An output file that cannot be created fails the call: the output would be lost.
  bool CreateProcess(const ProcessLaunch& launch, std::uint32_t* exitCode) override {
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!launch.stdOutputFile.empty()) {
      output = CreateOutputFile(launch.stdOutputFile);
      if (output == INVALID_HANDLE_VALUE) return false;
    }
    STARTUPINFOW startup = StartupRecord(launch, output);
    PROCESS_INFORMATION process{};
    const DWORD flags = launch.newConsole ? CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS : 0;
    const bool done = StartProcess(Wide(launch.applicationName), Wide(launch.commandLine),
                                   launch.inheritHandles, flags, Wide(launch.currentDirectory),
                                   startup, process) &&
                      FollowProcess(process, launch, exitCode);
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
    return done;
  }

  // The name is quoted, so that the interpreter reads none of its characters as a command
  // separator; /s makes it take off exactly the outer pair of quotes.
  bool RunCommandScript(const std::string& scriptFile) override {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring commandLine = L"cmd.exe /s /c \"\"" + Wide(scriptFile) + L"\"\"";
    if (!StartProcess({}, commandLine, false, 0, {}, startup, process)) return false;
    CloseProcessHandles(process);
    return true;
  }

  // ShellExecuteW answers with a number above 32 on success, else with an error code.
  bool ShellExecute(const std::string& verb, const std::string& file,
                    const std::string& parameters) override {
    const std::wstring wideParameters = Wide(parameters);
    const auto answer = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, Wide(verb).c_str(), Wide(file).c_str(),
                      NullIfEmpty(wideParameters), nullptr, SW_SHOWNORMAL));
    if (answer > 32) return true;
    ::SetLastError(static_cast<DWORD>(answer));
    return false;
  }

  bool GetSpecialFolderPath(std::int32_t csidl, std::string* path) override {
    LPITEMIDLIST items = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &items))) {
      ::SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    wchar_t buffer[MAX_PATH] = {};
    const bool found = SHGetPathFromIDListW(items, buffer) != FALSE;
    ReleaseItemList(items);
    if (found) *path = WithoutFinalSeparator(Utf8(buffer));
    return found;
  }

  // The long form where the folder exists; the system's own answer otherwise.
  bool GetTempPath(std::string* path) override {
    wchar_t shortForm[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, shortForm);
    if (length == 0 || length > MAX_PATH) return false;
    wchar_t longForm[MAX_PATH + 1] = {};
    const DWORD longLength = GetLongPathNameW(shortForm, longForm, MAX_PATH + 1);
    *path = Utf8(longLength > 0 && longLength <= MAX_PATH ? longForm : shortForm);
    return true;
  }

  // COM must be initialised on the calling thread.
  ShortcutWrite CreateShortcut(const ShellLink& link, const std::string& shortcutFile) override {
    IShellLinkW* shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink))))
      return ShortcutWrite::NoLinkObject;
    SetLinkFields(*shellLink, link);
    const ShortcutWrite written = SaveLink(*shellLink, shortcutFile);
    shellLink->Release();
    return written;
  }
  bool CreateDirectory(const std::string& name) override {
    return CreateDirectoryW(Wide(name).c_str(), nullptr) != FALSE;
  }
  bool RemoveDirectory(const std::string& name) override {
    return RemoveDirectoryW(Wide(name).c_str()) != FALSE;
  }
  bool SetCurrentDirectory(const std::string& name) override {
    return SetCurrentDirectoryW(Wide(name).c_str()) != FALSE;
  }
  // Asked once for the length, then for the name.
  bool GetFullPathName(const std::string& name, std::string* fullName) override {
    const std::wstring wide = Wide(name);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    std::wstring buffer(needed, L'\0');
    const DWORD n = GetFullPathNameW(wide.c_str(), needed, buffer.data(), nullptr);
    if (n == 0 || n >= needed) return false;
    buffer.resize(n);
    *fullName = Utf8(buffer);
    return true;
  }

 private:
  bool IsUncached(HANDLE file) {
    const std::lock_guard lock(uncachedMutex_);
    return uncached_.contains(file);
  }

  // The raw device handles opened without the system's cache.
  std::mutex uncachedMutex_;
  std::set<HANDLE> uncached_;
};

}  // namespace

bool IsNotFoundError(ErrorCode code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_DRIVE || code == ERROR_NOT_READY;
}

bool IsAccessDeniedError(ErrorCode code) { return code == ERROR_ACCESS_DENIED; }

bool IsDeviceGoneError(ErrorCode code) {
  return code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_NOT_READY ||
         code == ERROR_NO_MEDIA_IN_DRIVE || code == ERROR_DEV_NOT_EXIST;
}

Platform& Native() {
  static Win32Platform instance;
  return instance;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace salvorin::platform
