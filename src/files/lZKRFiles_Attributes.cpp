// Attributes, sizes, existence, deleting and renaming of files.
#include "files/lZKRFiles.h"

namespace salvorin::files {
namespace {

// A kInvalid answer is ruled out before the bit is read, so this is not the plain opposite of
// IsFile: for kInvalid both return false.
bool IsDirectory(std::uint32_t attributes) {
  return attributes != platform::attr::kInvalid && (attributes & platform::attr::kDirectory) != 0;
}

bool IsFile(std::uint32_t attributes) {
  return attributes != platform::attr::kInvalid && (attributes & platform::attr::kDirectory) == 0;
}

}  // namespace

void ZKRFiles::FSetAttr(const std::string& FileName, std::int32_t attr) {
  platform::Current().SetFileAttributes(FileName, static_cast<std::uint32_t>(attr));
}

// A kInvalid answer passes through the cast like other values, so the caller has to test for it
// before reading single bits.
void ZKRFiles::FGetAttr(const std::string& FileName, std::int32_t& attr) {
  attr = static_cast<std::int32_t>(platform::Current().GetFileAttributes(FileName));
}

// The size comes from the search record, so the file is not opened, and the search is closed at
// once. -1 keeps a name that was not found apart from an empty file, whose size is 0.
std::int64_t ZKRFiles::FGetFileSize(const std::string& FileName) {
  platform::TSearchRec found;
  return FFileInfo(FileName, found, true) ? found.Size : -1;
}

bool ZKRFiles::FExists(const std::string& FileName) {
  return IsFile(platform::Current().GetFileAttributes(FileName));
}

// An exception from the query counts as "no such folder", so the path-creating code can ask
// without a handler of its own.
bool ZKRFiles::FExistsDir(const std::string& DirName) {
  try {
    return IsDirectory(platform::Current().GetFileAttributes(DirName));
  } catch (...) {
    return false;
  }
}

bool ZKRFiles::FDelete(const std::string& FileName) {
  return platform::Current().DeleteFile(FileName);
}

// True means that no file of this name is left: a missing one counts as success without a delete
// being tried.
bool ZKRFiles::FDeleteTestExist(const std::string& FileName) {
  return !FExists(FileName) || FDelete(FileName);
}

bool ZKRFiles::FRename(const std::string& NameOld, const std::string& NameNew) {
  return platform::Current().MoveFile(NameOld, NameNew);
}

}  // namespace salvorin::files
