// The file utility library: class-level routines over files that the caller owns as a file
// stream, a byte-granular FileRecord or a buffered TextFileRecord.
//
// Two styles of failure, one per routine: creating and opening return a Boolean and never raise;
// operations on an open record raise EInOutError when the system call fails.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Platform.h"
#include "platform/Streams.h"

namespace salvorin::files {

// Codes of EInOutError besides the system's own error codes.
namespace io_code {
inline constexpr std::uint32_t kNameTooLong = 3;
inline constexpr std::uint32_t kShortRead = 100;
inline constexpr std::uint32_t kShortWrite = 101;
inline constexpr std::uint32_t kNotOpen = 103;
// A size or position that does not fit the 32 bits these records report.
inline constexpr std::uint32_t kBeyond32Bits = 215;
}  // namespace io_code

// Longest file name a record takes, in UTF-16 code units.
inline constexpr std::size_t kMaxRecordName = 259;

// The code page a text record is tagged with: the system's ANSI code page (CP_ACP).
inline constexpr std::uint32_t kSystemAnsiCodePage = 0;

class EInOutError : public std::runtime_error {
 public:
  EInOutError(std::uint32_t code, const std::string& message)
      : std::runtime_error(message), errorCode_(code) {}
  std::uint32_t ErrorCode() const { return errorCode_; }

 private:
  std::uint32_t errorCode_;
};

enum class RecordState { Closed, Input, Output, InOut };

struct FileRecord {
  platform::Handle handle = platform::kInvalidHandle;
  RecordState state = RecordState::Closed;
  std::int32_t recordSize = 1;
  std::string name;
};

struct TextFileRecord {
  platform::Handle handle = platform::kInvalidHandle;
  RecordState state = RecordState::Closed;  // Closed, Input or Output
  // Output: bufferUsed bytes wait to be written. Input: bytes [bufferPos, bufferUsed) wait to be read.
  std::array<char, 128> buffer{};
  std::size_t bufferUsed = 0;
  std::size_t bufferPos = 0;
  std::uint32_t codePage = kSystemAnsiCodePage;
  std::string name;
};

class ZKRFiles {
 public:
  ZKRFiles() = delete;

  // Create or open. True on success; never raise (but FOpenW raises for an over-long name).
  static bool FCreate(std::unique_ptr<platform::TFileStream>& stream, const std::string& FileName);
  static bool FCreate(FileRecord& f, const std::string& FileName);
  static bool FCreate(TextFileRecord& f, const std::string& FileName);
  static bool FOpenR(std::unique_ptr<platform::TFileStream>& stream, const std::string& FileName);
  static bool FOpenR(FileRecord& f, const std::string& FileName);
  static bool FOpenW(std::unique_ptr<platform::TFileStream>& stream, const std::string& FileName);
  static bool FOpenW(FileRecord& f, const std::string& FileName, std::int32_t& previousAttributes);
  static bool FOpenRW(std::unique_ptr<platform::TFileStream>& stream, const std::string& FileName);
  static bool FOpenRW(FileRecord& f, const std::string& FileName, std::int32_t& previousAttributes);
  static bool FOpenT(TextFileRecord& f, const std::string& FileName);

  // The code that the last create or open on this thread consumed: 0 after a success, else the
  // system's error code or one of io_code. Lets a caller say why a create gave False.
  static std::uint32_t LastOpenError();

  // Operations on an open record; raise EInOutError on failure.
  static void FClose(FileRecord& f);
  static void FClose(TextFileRecord& f);
  static std::int32_t fBlockReadW(FileRecord& f, void* Buffer, std::int32_t Count);
  static std::int32_t fBlockWriteW(FileRecord& f, const void* Buffer, std::int32_t Count);
  static void FSeek(FileRecord& f, std::int32_t position);
  static std::int32_t FPos(FileRecord& f);
  static std::int32_t FSize(FileRecord& f);
  static void FTruncate(FileRecord& f);

  static bool FTruncateFull(const std::string& FileName, std::uint32_t iPos);
  static bool fFlushFileBuffers(platform::Handle hFile);
  [[noreturn]] static void _USE_CachedBuffers_ForWriteReadStream();
};

}  // namespace salvorin::files
