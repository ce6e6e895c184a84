// Taking file names apart, by Windows or POSIX rules.
#include <algorithm>
#include <cctype>
#include <vector>

#include "files/lZKRFiles.h"

namespace salvorin::files {
namespace {

constexpr auto npos = std::string::npos;
constexpr std::string_view kUncPrefix = "\\\\";

bool IsWindows(PathStyle style) { return style == PathStyle::Windows; }

char DelimiterOf(PathStyle style) { return IsWindows(style) ? '\\' : '/'; }

// The characters a file name follows: the folder delimiter, and a Windows drive's ":".
std::string_view NameBoundaries(PathStyle style) { return IsWindows(style) ? "\\:" : "/"; }

bool IsBoundary(char c, PathStyle style) {
  return NameBoundaries(style).find(c) != std::string_view::npos;
}

std::size_t LastBoundary(const std::string& name, PathStyle style) {
  return name.find_last_of(NameBoundaries(style));
}

// Without a boundary the whole text is the name. "C:a.txt" gives 2, and a text that ends in a
// delimiter gives its length, so the name after it is empty.
std::size_t NameStart(const std::string& name, PathStyle style) {
  const std::size_t boundary = LastBoundary(name, style);
  return boundary == npos ? 0 : boundary + 1;
}

bool EndsWithDelimiter(const std::string& name, PathStyle style) {
  return !name.empty() && name.back() == DelimiterOf(style);
}

// A Windows root is a lone "\" or exactly three characters such as "C:\". Network names do not
// count as roots here.
bool IsRoot(const std::string& name, PathStyle style) {
  if (!IsWindows(style)) return name == "/";
  return name == "\\" || (name.size() == 3 && name[1] == ':' && name[2] == '\\');
}

// The root test runs again before each character is dropped: "C:\dir\\" becomes "C:\dir", while
// "C:\\" stops at "C:\".
std::string WithoutTrailingDelimiters(std::string name, PathStyle style) {
  while (EndsWithDelimiter(name, style) && !IsRoot(name, style)) name.pop_back();
  return name;
}

// Roots need no special case here: "/" is stripped to nothing and then gets its delimiter back.
std::string WithOneTrailingDelimiter(std::string name, PathStyle style) {
  while (EndsWithDelimiter(name, style)) name.pop_back();
  return name + DelimiterOf(style);
}

// Where the extension starts, or npos. POSIX reads a dot that starts the name ("." , "..",
// ".profile") as part of the name.
std::size_t ExtensionStart(const std::string& name, PathStyle style) {
  const std::size_t dot = name.find_last_of('.');
  const std::size_t start = NameStart(name, style);
  // A dot before the name belongs to a folder: in "C:\v1.2\readme" the last dot is at 5 and the
  // name starts at 8, so there is no extension.
  if (dot == npos || dot < start) return npos;
  // ".." needs a test of its own, because its last dot is the second character and not the start
  // of the name.
  if (!IsWindows(style) && (dot == start || name.compare(start, npos, "..") == 0)) return npos;
  return dot;
}

// The lambda takes unsigned char because toupper is undefined for negative values other than EOF,
// which a signed char above 127 would give.
std::string AsciiUpper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// "\\server\share" of "\\server\share\folder", without a delimiter at its end.
std::string UncPrefix(const std::string& name) {
  const std::size_t server = name.find('\\', kUncPrefix.size());
  // A name that ends before the second delimiter leaves npos, and substr then takes all of it.
  const std::size_t share = server == npos ? npos : name.find('\\', server + 1);
  std::string prefix = name.substr(0, share);
  // "\\server\" loses its last delimiter, while the length test keeps a bare "\\" whole.
  if (prefix.size() > kUncPrefix.size() && prefix.back() == '\\') prefix.pop_back();
  return prefix;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return AsciiUpper(a) == AsciiUpper(b);
}

}  // namespace

// Works on the text alone and keeps the boundary: "C:a.txt" gives "C:", and "a.txt" gives an empty
// string.
std::string PathOfName(const std::string& FileName, PathStyle style) {
  const std::size_t boundary = LastBoundary(FileName, style);
  return boundary == npos ? std::string() : FileName.substr(0, boundary + 1);
}

// The folder part: a final delimiter goes, unless it follows a drive or another delimiter
// (a root such as "C:\" or "/"): "C:" would name the drive's current folder, and "" no folder
// at all.
std::string PathOfNameNoSlash(const std::string& FileName, PathStyle style) {
  const std::size_t boundary = LastBoundary(FileName, style);
  if (boundary == npos) return {};
  const bool keepDelimiter = FileName[boundary] != DelimiterOf(style) || boundary == 0 ||
                             IsBoundary(FileName[boundary - 1], style);
  return FileName.substr(0, keepDelimiter ? boundary + 1 : boundary);
}

// The disk decides how the last part is read: "C:\data" gives "C:\data\" when that folder exists
// and "C:\" when it does not. Use PathOfName where the answer must not depend on the disk.
std::string ZKRFiles::ExtrPath(const std::string& FileName, PathStyle style) {
  if (FExistsDir(FileName)) return WithOneTrailingDelimiter(FileName, style);
  return PathOfName(FileName, style);
}

// Asks the disk in the same way as ExtrPath: "C:\data" stays as it is when the folder exists and
// gives "C:\" otherwise.
std::string ZKRFiles::ExtrPathNoSlash(const std::string& FileName, PathStyle style) {
  if (FExistsDir(FileName)) return WithoutTrailingDelimiters(FileName, style);
  return PathOfNameNoSlash(FileName, style);
}

// The result is in upper case: "c:\x" gives "C:" and "\\srv\share\x" gives "\\SRV\SHARE". Relative
// names and the POSIX style give an empty string.
std::string ZKRFiles::ExtrDrive(const std::string& FileName, PathStyle style) {
  if (!IsWindows(style)) return {};
  const std::string upper = AsciiUpper(FileName);
  if (upper.size() >= 2 && upper[1] == ':') return upper.substr(0, 2);
  if (upper.starts_with(kUncPrefix)) return UncPrefix(upper);
  return {};
}

std::string ZKRFiles::ExtrFileName(const std::string& FileName, PathStyle style) {
  return FileName.substr(NameStart(FileName, style));
}

// URLs separate with "/" on every platform, so no style is asked for. A query stays attached:
// "a/b.htm?x=1" gives "b.htm?x=1".
std::string ZKRFiles::ExtrFileNameUrl(const std::string& FileNameInUrl) {
  const std::size_t slash = FileNameInUrl.find_last_of('/');
  return slash == npos ? FileNameInUrl : FileNameInUrl.substr(slash + 1);
}

// The dot is part of the result, and the last one counts: "a.tar.gz" gives ".gz".
std::string ZKRFiles::ExtrFileExt(const std::string& FileName, PathStyle style) {
  const std::size_t dot = ExtensionStart(FileName, style);
  return dot == npos ? std::string() : FileName.substr(dot);
}

// "a." and "a" both give an empty string here, while ExtrFileExt tells them apart with "." and "".
std::string ZKRFiles::ExtrFileExtNoDot(const std::string& FileName, PathStyle style) {
  const std::string extension = ExtrFileExt(FileName, style);
  return extension.empty() ? extension : extension.substr(1);
}

std::string ZKRFiles::ExtrDirFileNoExt(const std::string& FileName, PathStyle style) {
  // When there is no extension, npos serves as the length, and substr returns the name whole.
  return FileName.substr(0, ExtensionStart(FileName, style));
}

// The new extension has to bring its own dot: "a.txt" with ".bak" gives "a.bak", but with "bak" it
// gives "abak". A name without an extension gets the new one appended.
std::string ZKRFiles::ExtrChangeFileExtWithPoint(const std::string& FileName,
                                                 const std::string& sNewFileExt,
                                                 PathStyle style) {
  return ExtrDirFileNoExt(FileName, style) + sNewFileExt;
}

std::string ZKRFiles::ExtrPathNoDrive(const std::string& FileName, PathStyle style) {
  const std::size_t colon = IsWindows(style) ? FileName.find(':') : npos;
  if (colon == npos) return FileName;
  // Drops the drive and the delimiter after it, so "C:\dir\f" gives "dir\f". For a bare "C:" the
  // start would be 3 in a text of length 2, where substr throws; min makes the result empty.
  return FileName.substr(std::min(colon + 2, FileName.size()));
}

// When the system has no short name to give, the long one comes back, so a caller cannot tell a
// failure from a name that was short already.
std::string ZKRFiles::ExtrGetShortPath(const std::string& LongName) {
  std::string shortName;
  if (!platform::Current().GetShortPathName(LongName, &shortName)) return LongName;
  return shortName;
}

// Gives the full path of the module, file name included, for the first process whose name matches
// without regard to case. An empty result means that no match was found or that no path could be
// read.
std::string ZKRFiles::ExtrPathFromProcessNameExe(const std::string& ProcessNameExe) {
  platform::Platform& os = platform::Current();
  std::vector<platform::ProcessEntry> processes;
  if (!os.ListProcesses(&processes)) return {};
  for (const platform::ProcessEntry& process : processes) {
    std::string path;
    // The name is compared first, so the module query is made for matching processes alone. If it
    // fails, the search goes on with the next process of that name.
    if (EqualsIgnoringCase(process.exeFile, ProcessNameExe) &&
        os.GetFirstModulePath(process.processId, &path))
      return path;
  }
  return {};
}

}  // namespace salvorin::files
