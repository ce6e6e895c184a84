// The path-string routines, by Windows rules on every system and by POSIX rules.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "TempDir.h"
#include "files/lZKRFiles.h"

#ifdef _WIN32
#include <windows.h>  // after the platform's headers, whose names it would turn into macros
#endif

namespace salvorin::files {
namespace {

using Split = std::string (*)(const std::string&, PathStyle);

// A row of the two tables below. All the routines share the Split signature, so a single test body
// can call any of them through a pointer. The routine's name is held as text too, because a
// function pointer could not tell a reader of a failure which routine was meant.
struct NameCase {
  const char* routine;
  Split split;
  PathStyle style;
  std::string name;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase; without it a failing case would be printed as raw bytes. A case reads like a call, for
// example ExtrPath("b.txt"). The style is left out, since the prefix Windows or Posix of the
// test's name gives it.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.routine << "(\"" << c.name << "\")"; }

class PathNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PathNames, TakesTheNameApart) {
  const NameCase& c = GetParam();
  EXPECT_EQ(c.split(c.name, c.style), c.expected);
}

// The style is an argument, not the build's own, so both tables run on either system.
constexpr auto W = PathStyle::Windows;
constexpr auto P = PathStyle::Posix;

// The names do not exist, so the folder test of ExtrPath and ExtrPathNoSlash answers no.
INSTANTIATE_TEST_SUITE_P(Windows, PathNames, ::testing::Values(
    NameCase{"ExtrPath", &ZKRFiles::ExtrPath, W, R"(C:\a\b.txt)", R"(C:\a\)"},
    NameCase{"ExtrPath", &ZKRFiles::ExtrPath, W, R"(C:b.txt)", "C:"},
    NameCase{"ExtrPath", &ZKRFiles::ExtrPath, W, "b.txt", ""},
    NameCase{"ExtrPathNoSlash", &ZKRFiles::ExtrPathNoSlash, W, R"(C:\a\b.txt)", R"(C:\a)"},
    NameCase{"ExtrPathNoSlash", &ZKRFiles::ExtrPathNoSlash, W, R"(C:\x.txt)", R"(C:\)"},
    NameCase{"ExtrPathNoSlash", &ZKRFiles::ExtrPathNoSlash, W, R"(\x.txt)", R"(\)"},
    NameCase{"ExtrPathNoSlash", &ZKRFiles::ExtrPathNoSlash, W, R"(\\srv\share\f.txt)",
             R"(\\srv\share)"},
    NameCase{"ExtrPathNoSlash", &ZKRFiles::ExtrPathNoSlash, W, "x.txt", ""},
    NameCase{"ExtrDrive", &ZKRFiles::ExtrDrive, W, R"(c:\x)", "C:"},
    NameCase{"ExtrDrive", &ZKRFiles::ExtrDrive, W, R"(\\srv\share\dir\f)", R"(\\SRV\SHARE)"},
    NameCase{"ExtrDrive", &ZKRFiles::ExtrDrive, W, R"(\\srv\share)", R"(\\SRV\SHARE)"},
    NameCase{"ExtrDrive", &ZKRFiles::ExtrDrive, W, R"(\\srv\)", R"(\\SRV)"},
    NameCase{"ExtrDrive", &ZKRFiles::ExtrDrive, W, R"(dir\f)", ""},
    NameCase{"ExtrFileName", &ZKRFiles::ExtrFileName, W, R"(C:\a\b.txt)", "b.txt"},
    NameCase{"ExtrFileName", &ZKRFiles::ExtrFileName, W, "C:b.txt", "b.txt"},
    NameCase{"ExtrFileName", &ZKRFiles::ExtrFileName, W, R"(C:\a\)", ""},
    NameCase{"ExtrFileExt", &ZKRFiles::ExtrFileExt, W, R"(C:\a\b.txt)", ".txt"},
    NameCase{"ExtrFileExt", &ZKRFiles::ExtrFileExt, W, R"(C:\dir.x\file)", ""},
    NameCase{"ExtrFileExt", &ZKRFiles::ExtrFileExt, W, "a.b.c", ".c"},
    NameCase{"ExtrFileExt", &ZKRFiles::ExtrFileExt, W, ".profile", ".profile"},
    NameCase{"ExtrFileExtNoDot", &ZKRFiles::ExtrFileExtNoDot, W, "a.b.c", "c"},
    NameCase{"ExtrFileExtNoDot", &ZKRFiles::ExtrFileExtNoDot, W, R"(C:\a\noext)", ""},
    NameCase{"ExtrDirFileNoExt", &ZKRFiles::ExtrDirFileNoExt, W, R"(C:\a\b.txt)", R"(C:\a\b)"},
    NameCase{"ExtrDirFileNoExt", &ZKRFiles::ExtrDirFileNoExt, W, R"(C:\a.d\b)", R"(C:\a.d\b)"},
    NameCase{"ExtrPathNoDrive", &ZKRFiles::ExtrPathNoDrive, W, R"(C:\dir\f.txt)", R"(dir\f.txt)"},
    NameCase{"ExtrPathNoDrive", &ZKRFiles::ExtrPathNoDrive, W, R"(\dir\f.txt)", R"(\dir\f.txt)"},
    NameCase{"ExtrPathNoDrive", &ZKRFiles::ExtrPathNoDrive, W, "C:", ""}));

// Here '/' is the one separator, and backslash and colon are ordinary characters: C:\a\b.txt holds
// no '/', so its folder is empty, and b:c.txt is a whole file name. A leading dot starts no
// extension either: .profile has none, where the Windows table expects ".profile", while
// .cache.old still gives ".old".
INSTANTIATE_TEST_SUITE_P(Posix, PathNames, ::testing::Values(
    NameCase{"ExtrPath", &ZKRFiles::ExtrPath, P, "/a/b.txt", "/a/"},
    NameCase{"ExtrPath", &ZKRFiles::ExtrPath, P, R"(C:\a\b.txt)", ""},
    NameCase{"ExtrPathNoSlash", &ZKRFiles::ExtrPathNoSlash, P, "/a/b.txt", "/a"},
    NameCase{"ExtrPathNoSlash", &ZKRFiles::ExtrPathNoSlash, P, "/x.txt", "/"},
    NameCase{"ExtrPathNoSlash", &ZKRFiles::ExtrPathNoSlash, P, "x.txt", ""},
    NameCase{"ExtrDrive", &ZKRFiles::ExtrDrive, P, "c:/x", ""},
    NameCase{"ExtrDrive", &ZKRFiles::ExtrDrive, P, "//srv/share/f", ""},
    NameCase{"ExtrFileName", &ZKRFiles::ExtrFileName, P, "/a/b:c.txt", "b:c.txt"},
    NameCase{"ExtrFileName", &ZKRFiles::ExtrFileName, P, R"(/a/b\c.txt)", R"(b\c.txt)"},
    NameCase{"ExtrFileExt", &ZKRFiles::ExtrFileExt, P, "/a/b.tar.gz", ".gz"},
    NameCase{"ExtrFileExt", &ZKRFiles::ExtrFileExt, P, "/a.d/file", ""},
    NameCase{"ExtrFileExt", &ZKRFiles::ExtrFileExt, P, "/home/u/.profile", ""},
    NameCase{"ExtrFileExt", &ZKRFiles::ExtrFileExt, P, "/home/u/.cache.old", ".old"},
    NameCase{"ExtrFileExt", &ZKRFiles::ExtrFileExt, P, "/a/..", ""},
    NameCase{"ExtrFileExtNoDot", &ZKRFiles::ExtrFileExtNoDot, P, "/a/b.tar.gz", "gz"},
    NameCase{"ExtrDirFileNoExt", &ZKRFiles::ExtrDirFileNoExt, P, "/a/b.txt", "/a/b"},
    NameCase{"ExtrDirFileNoExt", &ZKRFiles::ExtrDirFileNoExt, P, "/u/.profile", "/u/.profile"},
    NameCase{"ExtrPathNoDrive", &ZKRFiles::ExtrPathNoDrive, P, "/c:/x", "/c:/x"}));

TEST(ChangeFileExt, ReplacesTheExtensionOrAppendsOne) {
  // The new extension brings its own dot.
  EXPECT_EQ(ZKRFiles::ExtrChangeFileExtWithPoint(R"(C:\a\b.txt)", ".jpg", W), R"(C:\a\b.jpg)");
  // The dot in a.d belongs to a folder, so b has no extension and .jpg is appended.
  EXPECT_EQ(ZKRFiles::ExtrChangeFileExtWithPoint(R"(C:\a.d\b)", ".jpg", W), R"(C:\a.d\b.jpg)");
  EXPECT_EQ(ZKRFiles::ExtrChangeFileExtWithPoint("/u/.profile", ".bak", P), "/u/.profile.bak");
  // An empty extension removes the old one, and just the last of several: a.tar.gz becomes a.tar.
  EXPECT_EQ(ZKRFiles::ExtrChangeFileExtWithPoint("/u/a.tar.gz", "", P), "/u/a.tar");
}

TEST(FileNameUrl, IsThePartAfterTheLastSlash) {
  // The query is not cut off; it counts as part of the name.
  EXPECT_EQ(ZKRFiles::ExtrFileNameUrl("http://host/dir/pic.jpg?x=1"), "pic.jpg?x=1");
  EXPECT_EQ(ZKRFiles::ExtrFileNameUrl("http://host/dir/"), "");
  EXPECT_EQ(ZKRFiles::ExtrFileNameUrl("pic.jpg"), "pic.jpg");
}

// An existing folder is a folder whatever its name looks like.
TEST(ExistingFolder, EndsWithExactlyOneDelimiterOrNone) {
  const testing::TempDir dir;
  // By its text alone this would be a file with the extension .2024 inside dir. Looking at the
  // disk is what makes the routines treat the whole name as a folder.
  const std::string folder = dir / "photos.2024";
  std::filesystem::create_directory(folder);

  const std::string slash(1, platform::kPathDelimiter);
  // The root is "/" on Linux and a drive with its separator, such as C:\, on Windows.
  const std::string root = std::filesystem::path(folder).root_path().string();

  EXPECT_EQ(ZKRFiles::ExtrPath(folder), folder + slash);
  // Two final delimiters shrink to one.
  EXPECT_EQ(ZKRFiles::ExtrPath(folder + slash + slash), folder + slash);
  EXPECT_EQ(ZKRFiles::ExtrPathNoSlash(folder + slash), folder);
  EXPECT_EQ(ZKRFiles::ExtrPath(root), root);
  EXPECT_EQ(ZKRFiles::ExtrPathNoSlash(root), root);
}

// The test program's own file.
std::filesystem::path SelfPath() {
#ifdef _WIN32
  wchar_t name[MAX_PATH] = {};
  // A null module stands for the executable of the running process.
  GetModuleFileNameW(nullptr, name, MAX_PATH);
  return name;
#else
  // Linux keeps this link pointing at the running executable.
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

TEST(ProcessExecutable, IsFoundByItsNameInAnyCase) {
  // The test looks for itself, the one process certain to be running under a known path.
  const auto self = SelfPath();
  std::string upper = self.filename().string();
  // toupper is undefined for negative values, which a plain char may hold, hence the step through
  // unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_EQ(ZKRFiles::ExtrPathFromProcessNameExe(self.filename().string()), self.string());
  // The name is matched without regard to case, but the path comes back as the system spells it,
  // not as it was asked for.
  EXPECT_EQ(ZKRFiles::ExtrPathFromProcessNameExe(upper), self.string());
  EXPECT_EQ(ZKRFiles::ExtrPathFromProcessNameExe("no-such-program.exe"), "");
}

TEST(ShortPath, NamesTheSameFileOrIsTheNameItselfWhereTheSystemKeepsNoShortNames) {
  const testing::TempDir dir;
  // Blanks and more than eight characters before the dot rule this name out as a short 8.3 name,
  // so a short form has to differ from it.
  const std::string longName = dir / "a rather long file name.jpeg";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // asked about.
  std::ofstream(longName).put('x');
#ifdef _WIN32
  // Windows keeps a short name beside the long one.
  EXPECT_TRUE(std::filesystem::equivalent(ZKRFiles::ExtrGetShortPath(longName), longName));
#else
  EXPECT_EQ(ZKRFiles::ExtrGetShortPath(longName), longName);
#endif
  // With no file there is nothing to look up, and the name comes back unchanged on both systems.
  EXPECT_EQ(ZKRFiles::ExtrGetShortPath(dir / "missing"), dir / "missing");
}

}  // namespace
}  // namespace salvorin::files
