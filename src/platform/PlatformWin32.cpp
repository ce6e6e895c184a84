// The Windows backend: thin forwarding to the Windows API.
#include <windows.h>

#include "platform/Platform.h"

namespace salvorin::platform {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

DWORD DesiredAccess(Access access) {
  switch (access) {
    case Access::Read: return GENERIC_READ;
    case Access::Write: return GENERIC_WRITE;
    case Access::ReadWrite: return GENERIC_READ | GENERIC_WRITE;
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

HANDLE Native(Handle file) { return reinterpret_cast<HANDLE>(file); }

class Win32Platform final : public Platform {
 public:
  Handle CreateFile(const std::string& name, Access access, Share share, Creation creation,
                    bool writeThrough) override {
    const HANDLE h = CreateFileW(Wide(name).c_str(), DesiredAccess(access), ShareMode(share), nullptr,
                                 creation == Creation::CreateAlways ? CREATE_ALWAYS : OPEN_EXISTING,
                                 writeThrough ? FILE_FLAG_WRITE_THROUGH : FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    return h == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<Handle>(h);
  }
  bool ReadFile(Handle file, void* buffer, std::uint32_t count, std::uint32_t* bytesRead) override {
    DWORD n = 0;
    const bool ok = ::ReadFile(Native(file), buffer, count, &n, nullptr) != FALSE;
    *bytesRead = n;
    return ok;
  }
  bool WriteFile(Handle file, const void* buffer, std::uint32_t count,
                 std::uint32_t* bytesWritten) override {
    DWORD n = 0;
    const bool ok = ::WriteFile(Native(file), buffer, count, &n, nullptr) != FALSE;
    *bytesWritten = n;
    return ok;
  }
  bool SetFilePointer(Handle file, std::int64_t distance, SeekOrigin origin,
                      std::int64_t* newPosition) override {
    LARGE_INTEGER move{}, result{};
    move.QuadPart = distance;
    const DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN
                         : origin == SeekOrigin::Current ? FILE_CURRENT
                                                         : FILE_END;
    if (!SetFilePointerEx(Native(file), move, &result, method)) return false;
    if (newPosition) *newPosition = result.QuadPart;
    return true;
  }
  bool GetFileSize(Handle file, std::int64_t* size) override {
    LARGE_INTEGER result{};
    if (!GetFileSizeEx(Native(file), &result)) return false;
    *size = result.QuadPart;
    return true;
  }
  bool SetEndOfFile(Handle file) override { return ::SetEndOfFile(Native(file)) != FALSE; }
  bool FlushFileBuffers(Handle file) override { return ::FlushFileBuffers(Native(file)) != FALSE; }
  bool CloseHandle(Handle file) override { return ::CloseHandle(Native(file)) != FALSE; }
  std::uint32_t GetFileAttributes(const std::string& name) override {
    return GetFileAttributesW(Wide(name).c_str());
  }
  bool SetFileAttributes(const std::string& name, std::uint32_t attributes) override {
    return SetFileAttributesW(Wide(name).c_str(), attributes) != FALSE;
  }
  ErrorCode GetLastError() override { return ::GetLastError(); }
  void SetLastError(ErrorCode code) override { ::SetLastError(code); }
  std::string ErrorText(ErrorCode code) override {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result = n ? std::string(text, n) : "Windows error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
      result.pop_back();
    return result;
  }
};

}  // namespace

bool IsNotFoundError(ErrorCode code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_DRIVE || code == ERROR_NOT_READY;
}

bool IsAccessDeniedError(ErrorCode code) { return code == ERROR_ACCESS_DENIED; }

Platform& Native() {
  static Win32Platform instance;
  return instance;
}

}  // namespace salvorin::platform
