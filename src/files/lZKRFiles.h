// The file utility library: class-level routines over files that the caller owns as a file
// stream, a byte-granular FileRecord or a buffered TextFileRecord.
//
// Two styles of failure, one per routine: creating and opening return a Boolean and never raise;
// operations on an open record raise EInOutError when the system call fails.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Platform.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"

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

// How a path string is read: Windows names ("\" between folders, "X:" drives, "\\server\share"
// prefixes) or POSIX names ("/" between folders, no drives).
enum class PathStyle { Windows, Posix };
inline constexpr PathStyle kNativePathStyle =
    platform::kPathDelimiter == '\\' ? PathStyle::Windows : PathStyle::Posix;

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

  // ---- Paths, attributes, dates and disks --------------------------------------------------
  // None of these raises, except FDateFileToDateTime for a value that is no date.

  // Path strings. Only ExtrPath, ExtrPathNoSlash, ExtrGetShortPath and
  // ExtrPathFromProcessNameExe look at the system; the others take the text apart by `style`.
  // ExtrPath: an existing folder with exactly one final delimiter; any other name up to and
  // including its last delimiter (or Windows drive ":").
  static std::string ExtrPath(const std::string& FileName, PathStyle style = kNativePathStyle);
  // The folder without its final delimiter; a root ("C:\", "\", "/") keeps it.
  static std::string ExtrPathNoSlash(const std::string& FileName,
                                     PathStyle style = kNativePathStyle);
  // Windows: "C:" or "\\SERVER\SHARE" of the upper-cased name. POSIX: always empty.
  static std::string ExtrDrive(const std::string& FileName, PathStyle style = kNativePathStyle);
  static std::string ExtrFileName(const std::string& FileName, PathStyle style = kNativePathStyle);
  static std::string ExtrFileNameUrl(const std::string& FileNameInUrl);
  // From the last "." of the file name, dot included. POSIX: a name's leading dot marks a hidden
  // file, not an extension, so ".profile" has none.
  static std::string ExtrFileExt(const std::string& FileName, PathStyle style = kNativePathStyle);
  static std::string ExtrFileExtNoDot(const std::string& FileName,
                                      PathStyle style = kNativePathStyle);
  static std::string ExtrDirFileNoExt(const std::string& FileName,
                                      PathStyle style = kNativePathStyle);
  static std::string ExtrChangeFileExtWithPoint(const std::string& FileName,
                                                const std::string& sNewFileExt,
                                                PathStyle style = kNativePathStyle);
  // Windows: the text after the first ":" and the character after it. POSIX: the name itself,
  // as ":" is an ordinary character there.
  static std::string ExtrPathNoDrive(const std::string& FileName,
                                     PathStyle style = kNativePathStyle);
  // The system's short form of an existing name; LongName itself when there is none.
  static std::string ExtrGetShortPath(const std::string& LongName);
  // The full file name of the executable of the first running process of that name (compared
  // without regard to case) whose module can be read; empty when none.
  static std::string ExtrPathFromProcessNameExe(const std::string& ProcessNameExe);

  // Attributes, dates, sizes. The attribute word is -1 for a missing file; a DOS date-time is
  // local time, -1 for no date; a date-time value counts days since 30 December 1899.
  static void FSetAttr(const std::string& FileName, std::int32_t attr);
  static void FGetAttr(const std::string& FileName, std::int32_t& attr);
  static std::int32_t FGetFileDate(const std::string& FileName);
  static double FGetFileDateTime(const std::string& FileName);
  // Raises platform::EConvertError for a value that is no valid date and time.
  static double FDateFileToDateTime(std::int32_t iDateDos);
  // 0 for a year outside 1980 to 2107.
  static std::int32_t FDateTimeToDateFile(double DateTime);
  static std::int64_t FGetFileSize(const std::string& FileName);
  // Fills SR from the first entry that matches sFileName; with bAutoFindClose the search is
  // closed again, otherwise the caller closes SR.FindHandle.
  static bool FFileInfo(const std::string& sFileName, platform::TSearchRec& SR,
                        bool bAutoFindClose);

  // Free (for the caller) and total bytes of a drive, -1 on failure. Drive 0 is the current
  // one, 1 is A, 3 is C; a letter names the same drives. A path names the file system that holds
  // it. On Linux the letters are those of the volume table.
  static std::int64_t fDiskFree(std::uint8_t Drive0Curr_1A_2B_3C);
  static std::int64_t fDiskFree(char DriveA_B_C);
  static std::int64_t fDiskFree(const std::string& path);
  static std::int64_t fDiskSize(std::uint8_t Drive0Curr_1A_2B_3C);
  static std::int64_t fDiskSize(char DriveA_B_C);
  static std::int64_t fDiskSize(const std::string& path);

  // Files.
  static bool FExists(const std::string& FileName);
  static bool FExistsDir(const std::string& DirName);
  static bool FDelete(const std::string& FileName);
  static bool FDeleteTestExist(const std::string& FileName);
  // Also moves to another folder; fails when NameNew exists.
  static bool FRename(const std::string& NameOld, const std::string& NameNew);

  // The cylinder-and-sector word of BIOS disk addresses and partition entries: bits 0-5 the
  // sector, bits 6-7 the cylinder's bits 8-9, bits 8-15 its bits 0-7.
  static void FGetCylSectFromWord(std::uint16_t wIn, std::uint16_t& Cylinder,
                                  std::uint8_t& Sector);
  static void FSetCylSectToWord(std::uint16_t& wOut, std::uint16_t Cylinder, std::uint8_t Sector);

  // ---- Folders, copy and compare -------------------------------------------------------------
  // None of these raises, except fCreatePathWithEndSlashDLL and fCompareFiles as said below. The
  // walks see every entry of a folder, hidden ones included, and do not follow links to folders:
  // what those lead to lies outside the tree.

  // The one folder; its parent must exist, and an existing folder gives False.
  static bool DMkDir(const std::string& Directory);
  // Creates every folder of the folder part of sDirAndFile, split at chSlash; the text after the
  // last separator is a file name. Splits in the string-stream unit's SharedPathList, so that
  // unit must have started and two calls must not overlap.
  static bool fCreatePathWithEndSlash(const std::string& sDirAndFile,
                                      char chSlash = platform::kPathDelimiter);
  // The same by walking the name, which must be "X:\...", "//server/..." or "/...". Raises
  // EInOutError when a folder cannot be created.
  static bool fCreatePathWithEndSlashDLL(const std::string& sDirAndFile);
  // Deletes every file below sDir, read-only ones too, and keeps the folders.
  static bool DirClear(const std::string& sDir);
  // Removes Dir with everything in it. Works through the process's current folder, which is left
  // inside the tree when an entry cannot be removed.
  static bool DirDeleteRecurs(const std::string& Dir);
  // Adds the sizes of the files below Dir to i64Size; False when *pbIsBreakCalc becomes true
  // (the flag may be null) or a folder cannot be entered. Leaves the current folder changed.
  static bool DirCalcSize(const std::string& Dir, std::int64_t& i64Size,
                          const std::atomic<bool>* pbIsBreakCalc);
  static bool DirCalcSize_InitZero(const std::string& Dir, std::int64_t& i64Size,
                                   const std::atomic<bool>* pbIsBreakCalc);
  // Appends the tree for a copy: a folder's full name with object 1, then its files' bare names
  // with object 0, each subfolder's lines where it comes. Adds the files' sizes to i64Size.
  static bool DirCalc_PreCopyRead(const std::string& sDirIn, platform::TStringList& oSLFiles,
                                  std::int64_t& i64Size, const std::atomic<bool>* pbIsBreakCalc);
  // Does nothing; always False.
  static bool DirCalc_CopyReadList(const std::string& sDirIn, const std::string& sDirTo,
                                   platform::TStringList& oSLFiles, std::int64_t& i64Size,
                                   const std::atomic<bool>* pbIsBreakCalc);
  // Replaces sFileDest by a copy of sFileSource when the destination's drive (on Linux its file
  // system) has room for it; a failure leaves no partial copy.
  static bool fFileCopy(const std::string& sFileSource, const std::string& sFileDest);
  // Equal length and equal bytes. Raises platform::EFOpenError for a file that cannot be opened.
  static bool fCompareFiles(const std::string& s1, const std::string& s2);
};

}  // namespace salvorin::files
