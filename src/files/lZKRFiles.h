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

#include "platform/MemoryStream.h"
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

// What ExtrPath and ExtrPathNoSlash give for a name that is no existing folder, from the text
// alone.
std::string PathOfName(const std::string& FileName, PathStyle style);
std::string PathOfNameNoSlash(const std::string& FileName, PathStyle style);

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

  // ---- Whole-file load and save ------------------------------------------------------------
  // Built on the records above, with their two styles of failure: a file that cannot be opened
  // or created gives False; a read, write or close that fails once it is open raises EInOutError
  // (io_code::kShortRead or kShortWrite when fewer bytes moved, else the system's code). The file
  // is closed on every path. A string that a raise interrupts keeps its old value.
  //
  // The forms ending in A keep the file's bytes in the string as they are. The others keep UTF-8
  // text in the string and UTF-16LE in the file (Utf16Le.h says what becomes of bytes that are
  // not such text); their offsets and sizes still count bytes of the file.

  // False, with s empty, when the file cannot be opened.
  static bool FLoadFileToStrA(std::string& s, const std::string& sFN);
  // cSize bytes from cOffset, cut at the end of the file, so an offset at the end gives True and
  // an empty s. False leaves s empty when the file cannot be opened and unchanged when cOffset
  // lies past the end.
  static bool FLoadFileToStrA(std::string& s, const std::string& sFN, std::uint32_t cOffset,
                              std::uint32_t cSize);
  static bool FLoadFileToStr(std::string& s, const std::string& sFN);
  static bool FLoadFileToStr(std::string& s, const std::string& sFN, std::uint32_t cOffset,
                             std::uint32_t cSize);
  // An existing file is emptied first. False, with the old file as it was, when the new content
  // needs more room than the old file frees and the disk has.
  static bool FSaveStrToFileA(const std::string& s, const std::string& sFN);
  static bool FSaveStrToFile(const std::string& s, const std::string& sFN);
  // Appends to an existing file, which is left with the archive attribute alone, or creates it.
  static bool FSaveStrToFileAddOrCreateA(const std::string& s, const std::string& sFN);
  static bool FSaveStrToFileAddOrCreate(const std::string& s, const std::string& sFN);
  // The whole file becomes f's content, or f's whole content becomes the file (created or
  // emptied); then f's position is 0. Every failure, no stream included, gives False and leaves
  // f as it was; a save is refused as FSaveStrToFileA refuses it, and one that fails part way
  // may leave part of the content in the file.
  static bool fStreamLoadFromFile(platform::TMemoryStream* f, const std::string& FileName);
  static bool fStreamSaveToFile(platform::TMemoryStream* f, const std::string& FileName);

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
  // ---- Processes, special folders and shortcuts ----
  // A command line is the Windows one, handed to the new process whole; Linux splits it into
  // arguments by the rules a Windows program reads it by and never gives it to a shell.

  // Starts sFileRun with sFileParam as its whole command line (the program's own name, when
  // it wants it first, is the caller's to put there). Does not wait; true when it started.
  static bool fRunExe(const std::string& sFileRun, const std::string& sFileParam);
  // As fRunExe, in a console of its own, and waits for the end. True for exit code 0;
  // caRetCode receives the exit code, or 0 when the program did not start.
  static bool fRunExeWaitExit(const std::string& sFileRun, const std::string& sFileParam,
                              std::uint32_t& caRetCode);
  // Starts the command interpreter on the script sFileWithExt (cmd.exe, /bin/sh), which it gets
  // as one argument. Does not wait; true when the interpreter started.
  static bool fRunBat(const std::string& sFileWithExt);
  // Hands a file to the desktop to open, with sParam as the parameters of fRunExt2. True when
  // the desktop took it. Linux waits for its opener (xdg-open), which returns once it has handed
  // the file on: False when there is none on PATH or it fails (a missing file, no program that
  // takes the file).
  static bool fRunExt(const std::string& sFileWithExt);
  static bool fRunExt2(const std::string& sFileWithExt, const std::string& sParam);
  // Runs "sExeName sCmdLine" in sDirName (empty: the caller's folder) at idle priority and
  // waits for the end. A non-empty sFileOutWithPath is created or emptied first and receives the
  // program's standard output. True for exit code 0; False as well when the output file cannot
  // be created, and then the program is not started.
  static bool fRunExeConsoleWait(const std::string& sDirName, const std::string& sExeName,
                                 const std::string& sCmdLine, const std::string& sFileOutWithPath);

  // The folder of a CSIDL number without a final separator, or the empty text. On Linux:
  //
  //   CSIDL                                    Linux
  //   DESKTOP 0x00, DESKTOPDIRECTORY 0x10      XDG_DESKTOP_DIR, else $HOME/Desktop
  //   PERSONAL 0x05                            XDG_DOCUMENTS_DIR, else $HOME/Documents
  //   MYMUSIC 0x0D                             XDG_MUSIC_DIR, else $HOME/Music
  //   MYVIDEO 0x0E                             XDG_VIDEOS_DIR, else $HOME/Videos
  //   TEMPLATES 0x15                           XDG_TEMPLATES_DIR, else $HOME/Templates
  //   MYPICTURES 0x27                          XDG_PICTURES_DIR, else $HOME/Pictures
  //   COMMON_DOCUMENTS 0x2E                    XDG_PUBLICSHARE_DIR, else $HOME/Public
  //   PROFILE 0x28                             $HOME
  //   APPDATA 0x1A                             $XDG_CONFIG_HOME, else $HOME/.config
  //   LOCAL_APPDATA 0x1C                       $XDG_DATA_HOME, else $HOME/.local/share
  //   INTERNET_CACHE 0x20                      $XDG_CACHE_HOME, else $HOME/.cache
  //   COMMON_APPDATA 0x23                      first of $XDG_CONFIG_DIRS, else /etc/xdg
  //   PROGRAMS 0x02, STARTMENU 0x0B            (LOCAL_APPDATA)/applications
  //   STARTUP 0x07                             (APPDATA)/autostart
  //   FONTS 0x14                               (LOCAL_APPDATA)/fonts
  //   COMMON_STARTMENU 0x16,                   first of $XDG_DATA_DIRS, else /usr/local/share,
  //   COMMON_PROGRAMS 0x17                     then /applications
  //   COMMON_STARTUP 0x18                      (COMMON_APPDATA)/autostart
  //   any other                                the empty text
  //
  // XDG_*_DIR are the user folders of $XDG_CONFIG_HOME/user-dirs.dirs. The folders need not
  // exist.
  static std::string fInfo_GetSpecialFolderLocation(std::int32_t Folder);
  static std::string fInfo_GetAppdataFolder_All();
  static std::string fInfo_GetAppdataFolder_User();
  // The folder for temporary files, with its final separator ($TMPDIR or /tmp/ on Linux).
  static std::string fInfo_GetTempFolder();

  // Writes a shortcut to sPathEXELink named folder + delimiter + sFileNameLNK, the name taken
  // unchanged. The folder is sFolderOther when CSIDL_ is kShortcutInOtherFolder, else the
  // special folder CSIDL_ names. Linux writes an executable desktop-entry launcher (the icon
  // index has no place there). True once the file is written; False when no folder is named, the
  // file cannot be written, or on Linux the launcher would be invalid (a control character in
  // the target). Raises EShellLinkError when the system's link object cannot be had.
  static bool fShortCutCreate(std::int32_t CSIDL_, const std::string& sPathEXELink,
                              const std::string& sParamsExe, const std::string& sWorkDir,
                              const std::string& sFileNameLNK, const std::string& sDecription,
                              const std::string& sIconPath, std::int32_t iNumICO,
                              const std::string& sFolderOther);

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
  // system) has room for it, counting the room of the file it replaces; a copy refused for room
  // leaves the old destination as it was, and a failure leaves no partial copy.
  static bool fFileCopy(const std::string& sFileSource, const std::string& sFileDest);
  // Equal length and equal bytes. Raises platform::EFOpenError for a file that cannot be opened.
  static bool fCompareFiles(const std::string& s1, const std::string& s2);
};

// ---- Processes, special folders and shortcuts ----

// Special folders by the shell's numbers.
inline constexpr std::int32_t CSIDL_APPDATA = 0x1A;         // the current user's application data
inline constexpr std::int32_t CSIDL_COMMON_APPDATA = 0x23;  // application data of all users

// fShortCutCreate: the caller names the folder.
inline constexpr std::int32_t kShortcutInOtherFolder = -1;

class EShellLinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace salvorin::files
