// File names taken apart by Windows and by POSIX rules: the input up to its first NUL is a name,
// the rest a new extension. The parts put together give the name again, and each part is what
// its routine promises.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "files/lZKRFiles.h"

namespace {

using salvorin::files::PathStyle;
using salvorin::files::ZKRFiles;
using salvorin::fuzz::Require;

// Works byte by byte, so the length stays the same; toupper is undefined for a negative char,
// hence the cast.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Windows names split at a backslash or a colon, but only the backslash is a delimiter that the
// folder may lose; under POSIX rules the slash is both.
void CheckParts(const std::string& name, const std::string& newExtension, PathStyle style) {
  const std::string_view boundaries = style == PathStyle::Windows ? "\\:" : "/";
  const char delimiter = style == PathStyle::Windows ? '\\' : '/';
  const auto hasBoundary = [&](const std::string& text) {
    return text.find_first_of(boundaries) != std::string::npos;
  };

  const std::string fileName = ZKRFiles::ExtrFileName(name, style);
  const std::string folder = salvorin::files::PathOfName(name, style);
  // By Windows rules "C:\a\b.txt" must give "C:\a\" and "b.txt", and "C:b.txt" must give "C:" and
  // "b.txt". As the file name holds no boundary and a folder ends in one, just one split can pass.
  Require(!hasBoundary(fileName) && folder + fileName == name &&
              (folder.empty() || boundaries.find(folder.back()) != std::string_view::npos),
          "a name is its folder, up to its last boundary, and its file name");

  const std::string folderNoSlash = salvorin::files::PathOfNameNoSlash(name, style);
  // The first case is for a folder with no delimiter to lose, such as an empty one or "C:".
  Require(folderNoSlash == folder || folderNoSlash + delimiter == folder,
          "the folder without its delimiter at most loses that delimiter");

  const std::string extension = ZKRFiles::ExtrFileExt(name, style);
  // The search from index 1 skips the extension's own dot, so for "a.tar.gz" only ".gz" passes,
  // not ".tar.gz".
  Require(fileName.ends_with(extension) &&
              (extension.empty() ||
               (extension.front() == '.' && extension.find('.', 1) == std::string::npos)),
          "an extension is the file name's end from its last dot");
  Require(ZKRFiles::ExtrFileExtNoDot(name, style) == (extension.empty() ? "" : extension.substr(1)),
          "the extension without its dot");
  const std::string stem = ZKRFiles::ExtrDirFileNoExt(name, style);
  Require(stem + extension == name, "a name is its stem and its extension");

  const std::string changed = ZKRFiles::ExtrChangeFileExtWithPoint(name, newExtension, style);
  Require(changed == stem + newExtension, "a new extension replaces the old");
  // Only such an extension can be read back unchanged: ".tar.gz" would come back as ".gz", and one
  // with a boundary in it would move the split between folder and file name.
  const bool plainExtension = newExtension.size() >= 2 && newExtension.front() == '.' &&
                              newExtension.find('.', 1) == std::string::npos &&
                              !hasBoundary(newExtension);
  // A name such as "C:\a\" leaves a stem without a file name, so what is read back from the
  // changed name is not checked.
  if (plainExtension && !ZKRFiles::ExtrFileName(stem, style).empty())
    Require(ZKRFiles::ExtrFileExt(changed, style) == newExtension,
            "a new extension is the name's extension");

  const std::string drive = ZKRFiles::ExtrDrive(name, style);
  if (style == PathStyle::Posix)
    Require(drive.empty(), "POSIX names have no drive");
  else
    Require(
        Upper(name).starts_with(drive) &&
            (drive.empty() || (drive.size() == 2 && drive[1] == ':') || drive.starts_with("\\\\")),
        "a drive is the upper-cased name's \"X:\" or \"\\\\server\\share\"");
  const std::string noDrive = ZKRFiles::ExtrPathNoDrive(name, style);
  Require(name.ends_with(noDrive) && (style == PathStyle::Windows || noDrive == name),
          "the name without its drive is the name's end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string name = input.substr(0, nul);
  // Without a NUL the whole input is the name, and ".jpg" lets the read-back check above run on it
  // too. Only the first NUL splits; later ones stay in the extension.
  const std::string newExtension = nul == std::string::npos ? ".jpg" : input.substr(nul + 1);
  CheckParts(name, newExtension, PathStyle::Windows);
  CheckParts(name, newExtension, PathStyle::Posix);

  const std::string urlName = ZKRFiles::ExtrFileNameUrl(name);
  Require(name.ends_with(urlName) && urlName.find('/') == std::string::npos,
          "a URL's file name follows its last slash");
  return 0;
}
