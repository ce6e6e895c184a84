// Folders: creating paths, clearing, deleting, measuring and listing trees; copying and comparing
// files.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "files/lZKRFiles.h"
#include "strstream/lZKRStr.h"

namespace salvorin::files {
namespace {

using platform::FindData;
namespace attr = platform::attr;

constexpr char kDelimiter = platform::kPathDelimiter;
// These two values travel as the object of a line in the list of DirCalc_PreCopyRead and tell
// folder lines from file lines.
constexpr std::intptr_t kFolderLine = 1;
constexpr std::intptr_t kFileLine = 0;
// One short of 64 KiB, as the comparison has always read.
constexpr std::int64_t kCompareBlock = 65535;

bool Has(const FindData& entry, std::uint32_t bit) { return (entry.attributes & bit) != 0; }

// A folder that is a reparse point is left out, so the recursive walks neither leave the tree
// through a link nor run in circles.
bool IsFolder(const FindData& entry) {
  return Has(entry, attr::kDirectory) && !Has(entry, attr::kReparsePoint);
}

bool IsFolderLink(const FindData& entry) {
  return Has(entry, attr::kDirectory) && Has(entry, attr::kReparsePoint);
}

// Without this filter a recursive walk would enter the folder itself again, and then its parent.
bool IsDots(const std::string& name) { return name == "." || name == ".."; }

// A null flag means that the walk cannot be cancelled.
bool Cancelled(const std::atomic<bool>* pbIsBreakCalc) {
  return pbIsBreakCalc != nullptr && pbIsBreakCalc->load();
}

// At most one delimiter goes. The root "/" becomes empty, which suits Child: it puts the delimiter
// back, so "/" and "etc" give "/etc".
std::string WithoutFinalDelimiter(const std::string& dir) {
  return dir.ends_with(kDelimiter) ? dir.substr(0, dir.size() - 1) : dir;
}

std::string Child(const std::string& dir, const std::string& name) {
  return WithoutFinalDelimiter(dir) + kDelimiter + name;
}

// What the system's search for `pattern` gives, with any attributes, without "." and "..".
std::vector<FindData> EntriesOf(const std::string& pattern) {
  platform::Platform& os = platform::Current();
  // The entries are gathered in full and the search is closed before the caller sees them, so the
  // walks can delete entries or change the current folder without disturbing a running search.
  std::vector<FindData> entries;
  FindData found;
  const platform::Handle search = os.FindFirstFile(pattern, &found);
  if (search == platform::kInvalidHandle) return entries;
  do {
    if (!IsDots(found.fileName)) entries.push_back(found);
  } while (os.FindNextFile(search, &found));
  os.FindClose(search);
  return entries;
}

// In Windows the mask "*.*" also matches names without a dot.
std::vector<FindData> EntriesOfFolder(const std::string& dir) { return EntriesOf(Child(dir, "*.*")); }

// The result depends on the process's current folder, so Enter has to succeed first.
std::vector<FindData> EntriesOfCurrentFolder() { return EntriesOf("*.*"); }

// ---- fCreatePathWithEndSlash ------------------------------------------------------------------

std::string Trim(const std::string& s) {
  // Control characters count as blank along with the space. The cast keeps bytes above 127 from
  // turning negative where char is signed, which would make them blank too.
  const auto blank = [](char ch) { return static_cast<unsigned char>(ch) <= ' '; };
  const auto first = std::find_if_not(s.begin(), s.end(), blank);
  // base() points one past the last character that is not blank. In an all-blank text first is the
  // end and last the beginning, so the test below gives an empty string.
  const auto last = std::find_if_not(s.rbegin(), s.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

// The answer of DMkDir is not used, because the second look decides: a folder that someone else
// created in between is a success as well.
bool EnsureFolder(const std::string& path) {
  if (!ZKRFiles::FExistsDir(path)) ZKRFiles::DMkDir(path);
  return ZKRFiles::FExistsDir(path);
}

// A name that starts with the separator starts at the root, which its empty first item stands for.
std::string FirstFolder(const std::string& firstItem, char chSlash) {
  return firstItem.empty() ? std::string(1, chSlash) : firstItem;
}

// The list must hold at least one item, which CreateFoldersOf has checked. The path grows item by
// item, because a folder can be created only once its parent exists.
bool CreateListedFolders(const platform::TStringList& items, char chSlash) {
  std::string path = items.Strings(0);
  if (!EnsureFolder(FirstFolder(path, chSlash))) return false;
  // The last item is skipped, being the empty text after the final separator. "C:\a\b\" splits
  // into "C:", "a", "b" and "", so the loop ensures "C:\a" and then "C:\a\b".
  for (std::int32_t i = 1; i < items.Count() - 1; ++i) {
    const std::string item = Trim(items.Strings(i));
    // Doubled separators leave blank items, which add nothing to the path.
    if (item.empty()) continue;
    path += chSlash + item;
    if (!EnsureFolder(path)) return false;
  }
  return true;
}

// A bare file name has no folder to create: it lives in the current folder.
bool CreateFoldersOf(const std::string& sDirAndFile, char chSlash) {
  // The items come from the shared list and not from an argument, so this has to run after
  // fCreatePathWithEndSlash has filled the list and before it resets it.
  const platform::TStringList& items = strstream::SharedPathList();
  if (items.Count() == 0) return ZKRFiles::FExistsDir(".");
  if (items.Count() == 1) return ZKRFiles::FExistsDir(ZKRFiles::ExtrPathNoSlash(sDirAndFile));
  return CreateListedFolders(items, chSlash);
}

// ---- fCreatePathWithEndSlashDLL ---------------------------------------------------------------

struct NameForm {
  char separator;
  std::size_t walkFrom;   // the first character still to collect
  std::string collected;  // what the first folder starts with
  // Holds the folders known before the walk starts: the drive for a drive name, otherwise none.
  std::vector<std::string> folders;
};

bool IsLetter(char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; }

// Nothing for a name of no known form, and for a drive name without "\" after its drive.
std::optional<NameForm> FormOf(const std::string& name) {
  if (name.size() < 3) return std::nullopt;
  if (IsLetter(name[0])) {
    if (name[2] != '\\') return std::nullopt;
    // For "C:\a\f.txt" the drive "C:" is listed already and collecting starts at "a", which then
    // joins it as "C:\a".
    return NameForm{'\\', 3, "", {name.substr(0, 2)}};
  }
  // Has to be tested before the single slash, which would match these names too. "//srv/share/f"
  // gives the folders "//srv" and "//srv/share".
  if (name.starts_with("//")) return NameForm{'/', 2, "//", {}};
  if (name[0] == '/') return NameForm{'/', 1, "/", {}};
  return std::nullopt;
}

// Each folder is the previous one, the separator and the text collected since; the text after
// the last separator is the file's name.
std::vector<std::string> FoldersOf(const std::string& name) {
  auto form = FormOf(name);
  if (!form) return {};
  std::string collected = form->collected;
  for (std::size_t i = form->walkFrom; i < name.size(); ++i) {
    // A separator with nothing collected becomes text, so no empty folder is listed. In
    // "C:\a\\b\f" the second of the two is collected with "b", and the folder is listed as
    // "C:\a\\b".
    if (name[i] != form->separator || collected.empty()) {
      collected += name[i];
      continue;
    }
    const auto& folders = form->folders;
    form->folders.push_back(folders.empty() ? collected
                                            : folders.back() + form->separator + collected);
    collected.clear();
  }
  return form->folders;
}

[[noreturn]] void RaiseCannotCreate(const std::string& folder) {
  platform::Platform& os = platform::Current();
  // Read before the message is built, because the code belongs to the most recent failed call and
  // later system calls can overwrite it.
  const platform::ErrorCode code = os.GetLastError();
  throw EInOutError(code, "I/O error " + std::to_string(code) + " creating folder \"" + folder +
                              "\": " + os.ErrorText(code));
}

// When DMkDir fails, RaiseCannotCreate follows directly, so that the error code it reads is still
// the one from DMkDir.
void CreateOrRaise(const std::string& folder) {
  if (!ZKRFiles::FExistsDir(folder) && !ZKRFiles::DMkDir(folder)) RaiseCannotCreate(folder);
}

// ---- the tree walks ---------------------------------------------------------------------------

// A link to a folder is kept: its contents are not the tree's.
bool ClearEntry(const std::string& path, const FindData& entry) {
  if (IsFolderLink(entry)) return true;
  if (IsFolder(entry)) return ZKRFiles::DirClear(path);
  // A volume label is not a file that could be deleted, so keeping it counts as success.
  if (Has(entry, attr::kVolumeLabel)) return true;
  // Windows refuses to delete a read-only file, so its attributes are replaced first. FSetAttr
  // reports no failure; the delete below shows whether it worked.
  if (Has(entry, attr::kReadOnly)) ZKRFiles::FSetAttr(path, attr::kArchive);
  return ZKRFiles::FDelete(path);
}

// By its bare name, in the current folder.
bool RemoveEntry(const FindData& entry) {
  // This removes the link itself; the folder it points to keeps its contents.
  if (IsFolderLink(entry)) return platform::Current().RemoveDirectory(entry.fileName);
  // The nested call returns to this folder before it reports success, so the bare names of the
  // remaining entries still resolve.
  if (IsFolder(entry)) return ZKRFiles::DirDeleteRecurs(entry.fileName);
  return ZKRFiles::FDelete(entry.fileName);
}

// The folder's full name, taken before entering it, so that a relative one still names it once
// the current folder has changed.
std::optional<std::string> Enter(const std::string& dir) {
  platform::Platform& os = platform::Current();
  std::string fullDir;
  if (!os.GetFullPathName(dir, &fullDir) || !os.SetCurrentDirectory(dir)) return std::nullopt;
  return fullDir;
}

// ---- fFileCopy ---------------------------------------------------------------------------------

std::unique_ptr<platform::TFileStream> OpenSource(const std::string& name) {
  // A source that cannot be opened becomes null, which fFileCopy turns into false; exceptions of
  // other kinds pass through. Others may read the source during the copy but not write to it.
  try {
    return std::make_unique<platform::TFileStream>(name,
                                                   platform::fmOpenRead | platform::fmShareDenyWrite);
  } catch (const platform::EStreamError&) {
    return nullptr;
  }
}

// A Windows destination is measured by its drive letter, and one without a letter never has room;
// POSIX names have no drives, so the file system that holds the destination answers.
std::int64_t FreeSpaceFor(const std::string& sFileDest) {
  if (kNativePathStyle == PathStyle::Posix) return ZKRFiles::fDiskFree(sFileDest);
  const std::string drive = ZKRFiles::ExtrDrive(sFileDest);
  // For a network destination ExtrDrive gives "\\SERVER\SHARE". Its first character is not a
  // letter, so fDiskFree answers -1, which HasRoomFor takes as no room.
  return drive.empty() ? -1 : ZKRFiles::fDiskFree(drive[0]);
}

// The bytes an existing destination holds are room the copy takes over. Unknown free space is
// never room enough.
bool HasRoomFor(std::int64_t size, const std::string& sFileDest) {
  const std::int64_t free = FreeSpaceFor(sFileDest);
  const std::int64_t reused = ZKRFiles::FExists(sFileDest) ? ZKRFiles::FGetFileSize(sFileDest) : 0;
  // With 60 bytes free and an old destination of 50, a copy of up to 110 bytes fits. max turns a
  // size of -1, from a file that could not be measured, into 0.
  return free >= 0 && size <= free + std::max<std::int64_t>(reused, 0);
}

// The destination is closed when this returns.
bool CopyInto(platform::TFileStream& source, const std::string& sFileDest) {
  try {
    platform::TFileStream dest(sFileDest, platform::fmCreate | platform::fmShareExclusive);
    // A count of 0 asks for the whole source, as in Delphi's streams.
    dest.CopyFrom(source, 0);
    return true;
  } catch (const platform::EStreamError&) {
    // The destination may be partly written at this point; fFileCopy deletes it.
    return false;
  }
}

// Both streams must still have size bytes to read, so the caller compares the lengths first. A
// size of 0 gives empty buffers and no pass of the loop, and so counts as equal.
bool SameBytes(platform::TStream& a, platform::TStream& b, std::int64_t size) {
  const auto block = static_cast<std::size_t>(std::min(size, kCompareBlock));
  std::vector<char> bytesA(block), bytesB(block);
  for (std::int64_t left = size; left > 0;) {
    // The last block is shorter than the rest: 150000 bytes are read as 65535, 65535 and 18930.
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, kCompareBlock));
    a.ReadBuffer(bytesA.data(), n);
    b.ReadBuffer(bytesB.data(), n);
    if (!std::equal(bytesA.begin(), bytesA.begin() + n, bytesB.begin())) return false;
    left -= n;
  }
  return true;
}

}  // namespace

// Creates one level, so the parent has to exist. Windows also reports failure for a folder that is
// already there, which is why the callers combine this with FExistsDir.
bool ZKRFiles::DMkDir(const std::string& Directory) {
  return platform::Current().CreateDirectory(Directory);
}

bool ZKRFiles::fCreatePathWithEndSlash(const std::string& sDirAndFile, char chSlash) {
  // The list is shared, so it is reset before use, to drop what others left in it, and again
  // afterwards. Calls must not overlap, or one would change the items another is walking.
  strstream::ResetSharedPathList();
  platform::TStringList& items = strstream::SharedPathList();
  // The separator has to be set before the text, which is split as it is assigned.
  items.SetDelimiter(chSlash);
  items.SetDelimitedText(ExtrPath(sDirAndFile));
  const bool created = CreateFoldersOf(sDirAndFile, chSlash);
  strstream::ResetSharedPathList();
  return created;
}

// Works without the shared list and, unlike fCreatePathWithEndSlash, raises EInOutError when a
// folder cannot be created. False also means that the name yields no folders, as with a form
// FormOf does not know.
bool ZKRFiles::fCreatePathWithEndSlashDLL(const std::string& sDirAndFile) {
  const std::vector<std::string> folders = FoldersOf(sDirAndFile);
  for (const std::string& folder : folders) {
    CreateOrRaise(folder);
    if (!FExistsDir(folder)) return false;
  }
  return !folders.empty();
}

// Deletes the files at all depths but keeps the folders, sDir included, as well as links to
// folders. A missing sDir gives false.
bool ZKRFiles::DirClear(const std::string& sDir) {
  if (!FExistsDir(sDir)) return false;
  // ClearEntry stands to the left of && below, so one failure does not keep the remaining entries
  // from being cleared.
  bool cleared = true;
  for (const FindData& entry : EntriesOfFolder(sDir))
    cleared = ClearEntry(Child(sDir, entry.fileName), entry) && cleared;
  return cleared;
}

bool ZKRFiles::DirDeleteRecurs(const std::string& Dir) {
  platform::Platform& os = platform::Current();
  // An empty folder goes right here. The walk starts after this fails, which is the normal case
  // for a folder with contents.
  if (os.RemoveDirectory(Dir)) return true;
  const auto fullDir = Enter(Dir);
  if (!fullDir) return false;
  // The first entry that cannot be removed ends the walk, unlike in DirClear.
  for (const FindData& entry : EntriesOfCurrentFolder())
    if (!RemoveEntry(entry)) return false;
  // Windows does not remove a folder that is a process's current one, so it has to be left first.
  // It also puts an outer call back into the folder whose entries it is working through.
  os.SetCurrentDirectory("..");
  // The full name is needed because a relative Dir was meant from the folder that was current at
  // the start.
  return os.RemoveDirectory(*fullDir);
}

// Adds to i64Size without clearing it, since the nested calls share one total;
// DirCalcSize_InitZero starts from 0. After false the total holds what was counted so far.
bool ZKRFiles::DirCalcSize(const std::string& Dir, std::int64_t& i64Size,
                           const std::atomic<bool>* pbIsBreakCalc) {
  const auto fullDir = Enter(Dir);
  if (!fullDir) return false;
  for (const FindData& entry : EntriesOfCurrentFolder()) {
    std::this_thread::yield();
    if (Cancelled(pbIsBreakCalc)) return false;
    if (IsFolder(entry)) {
      // Subfolders go by full name: a nested call moves the current folder, after which a bare
      // name would no longer lead to the next one.
      if (!DirCalcSize(Child(*fullDir, entry.fileName), i64Size, pbIsBreakCalc)) return false;
    } else if (!IsFolderLink(entry)) {
      i64Size += entry.size;
    }
  }
  return true;
}

bool ZKRFiles::DirCalcSize_InitZero(const std::string& Dir, std::int64_t& i64Size,
                                    const std::atomic<bool>* pbIsBreakCalc) {
  i64Size = 0;
  return DirCalcSize(Dir, i64Size, pbIsBreakCalc);
}

// Appends to oSLFiles and adds to i64Size without clearing either, because the nested calls
// continue the same list and total. Folder lines carry the path as built from sDirIn, file lines
// the bare name. The current folder is not changed.
bool ZKRFiles::DirCalc_PreCopyRead(const std::string& sDirIn, platform::TStringList& oSLFiles,
                                   std::int64_t& i64Size,
                                   const std::atomic<bool>* pbIsBreakCalc) {
  oSLFiles.AddObject(sDirIn, kFolderLine);
  for (const FindData& entry : EntriesOfFolder(sDirIn)) {
    // The pause leaves time to other threads but sets a floor for the duration: 10000 entries take
    // at least 10 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Cancelled(pbIsBreakCalc)) return false;
    if (IsFolder(entry)) {
      if (!DirCalc_PreCopyRead(Child(sDirIn, entry.fileName), oSLFiles, i64Size, pbIsBreakCalc))
        return false;
    } else if (!IsFolderLink(entry)) {
      i64Size += entry.size;
      oSLFiles.AddObject(entry.fileName, kFileLine);
    }
  }
  return true;
}

bool ZKRFiles::DirCalc_CopyReadList(const std::string&, const std::string&, platform::TStringList&,
                                    std::int64_t&, const std::atomic<bool>*) {
  return false;
}

// The source is opened and the room checked before the old destination is deleted, so a missing
// source or a full disk leaves the old file in place.
bool ZKRFiles::fFileCopy(const std::string& sFileSource, const std::string& sFileDest) {
  const auto source = OpenSource(sFileSource);
  if (!source || !HasRoomFor(source->Size(), sFileDest)) return false;
  if (FExists(sFileDest) && !FDelete(sFileDest)) return false;
  if (CopyInto(*source, sFileDest)) return true;
  // Removes what a failed copy left behind. CopyInto has closed the destination by now, so its
  // exclusive lock does not block the delete.
  FDelete(sFileDest);
  return false;
}

// A file that cannot be opened raises EStreamError here, so false means that the two files differ
// and not that one is missing.
bool ZKRFiles::fCompareFiles(const std::string& s1, const std::string& s2) {
  platform::TFileStream file1(s1, platform::fmOpenRead | platform::fmShareExclusive);
  platform::TFileStream file2(s2, platform::fmOpenRead | platform::fmShareExclusive);
  const std::int64_t size = file1.Size();
  // Different lengths settle the answer without reading, and equal ones let SameBytes take blocks
  // of the same length from both.
  return size == file2.Size() && SameBytes(file1, file2, size);
}

}  // namespace salvorin::files
