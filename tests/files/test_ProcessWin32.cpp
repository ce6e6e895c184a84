// The processes, the scripts, the special folders, the temporary folder and the shortcuts of the
// file library on Windows, with the system's own programs and objects.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ReadOnlyProbe.h"
#include "TempDir.h"
#include "files/lZKRFiles.h"

// After the platform's headers, whose names <windows.h> would turn into its macros.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

namespace salvorin::files {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// A process that is not waited for writes its marker in its own time.
bool AppearsSoon(const fs::path& file) {
  // At most 200 waits of 50 ms, about ten seconds, and an early end as soon as the file is there.
  for (int tries = 0; tries < 200; ++tries) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string Utf8(const std::wstring& wide) {
  // The conversion fails for a length of 0, so an empty string is answered here.
  if (wide.empty()) return {};
  // The first call only measures. As the length is given explicitly, no closing null is counted,
  // and the second call fills exactly n bytes.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

std::string SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return Utf8(folder);
}

// The full path, for the routines that are given a program file and a command line apart.
const std::string kCmd = SystemFolder() + "\\cmd.exe";

class ProcessTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ProcessTest, RunExeWaitExitReportsTheExitCode) {
  struct Case {
    const char* label;
    std::string program, commandLine;
    bool result;
    std::uint32_t code;
  };
  // The command line repeats the program's name as its first word, because a Windows program takes
  // that word for itself and reads its parameters after it.
  const std::vector<Case> cases = {
      {"exit 0", kCmd, "cmd /c exit 0", true, 0},
      {"exit 3", kCmd, "cmd /c exit 3", false, 3},
      {"no such program", dir / "missing.exe", "missing", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // No case expects 99, so a code left untouched would show, also when the program cannot start
    // and 0 is due.
    std::uint32_t code = 99;
    EXPECT_EQ(ZKRFiles::fRunExeWaitExit(c.program, c.commandLine, code), c.result);
    EXPECT_EQ(code, c.code);
  }
}

TEST_F(ProcessTest, RunExeStartsTheProgram) {
  // This creates an empty file. The call does not wait for the program, hence the polling below;
  // the quotes keep a path with blanks in one piece.
  EXPECT_TRUE(ZKRFiles::fRunExe(kCmd, "cmd /c type nul > \"" + (dir / "ran") + "\""));
  EXPECT_TRUE(AppearsSoon(dir / "ran"));
  EXPECT_FALSE(ZKRFiles::fRunExe(dir / "missing.exe", "missing"));
}

TEST_F(ProcessTest, ConsoleWaitCapturesStandardOutputOnly) {
  const std::string output = dir / "out.txt";
  // Longer than the new output, so anything left of it would show.
  WriteAll(output, "an older and much longer output that must go entirely\r\n");

  // No blank stands before '&', because echo would print it as part of the line. The second echo
  // goes to standard error and must not reach the file.
  EXPECT_TRUE(ZKRFiles::fRunExeConsoleWait(dir.path().string(), "cmd",
                                           "/c echo to-out& echo to-err 1>&2", output));
  EXPECT_EQ(ReadAll(output), "to-out\r\n");

  // Exit code 5 turns the result to false, but the output is kept.
  EXPECT_FALSE(ZKRFiles::fRunExeConsoleWait(dir.path().string(), "cmd",
                                            "/c echo to-out& exit 5", output));
  EXPECT_EQ(ReadAll(output), "to-out\r\n");
}

TEST_F(ProcessTest, ConsoleWaitRunsInTheNamedFolder) {
  const fs::path work = dir.path() / "work";
  fs::create_directory(work);
  const std::string output = dir / "cd.txt";
  // Without an argument, cd prints the current folder.
  EXPECT_TRUE(ZKRFiles::fRunExeConsoleWait(work.string(), "cmd", "/c cd", output));
  EXPECT_EQ(ReadAll(output), work.string() + "\r\n");
}

// The output was asked for and would be lost, so the program does not run at all.
TEST_F(ProcessTest, ConsoleWaitWithAnUncreatableOutputFileFailsWithoutRunning) {
  const std::string readOnly = dir / "read-only.txt";
  WriteAll(readOnly, "precious");
  ZKRFiles::FSetAttr(readOnly, FILE_ATTRIBUTE_READONLY);
  // The missing folder fails on every system; the read-only file joins the list only where the
  // probe finds that the attribute is respected.
  std::vector<std::string> outputs = {dir / "no-such-folder\\out.txt"};
  // Where the system lets a writer in anyway, the read-only case tells nothing.
  if (!testing::ReadOnlyNotEnforced(dir.path())) outputs.push_back(readOnly);
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    // Had the program run, it would have left ran in its working folder.
    EXPECT_FALSE(
        ZKRFiles::fRunExeConsoleWait(dir.path().string(), "cmd", "/c type nul > ran", output));
    EXPECT_FALSE(fs::exists(dir / "ran"));
  }
  EXPECT_EQ(ReadAll(readOnly), "precious");
  // Windows does not ordinarily delete a read-only file, so the attribute is taken off before the
  // temporary folder is cleared away.
  ZKRFiles::FSetAttr(readOnly, FILE_ATTRIBUTE_NORMAL);
}

// The characters cmd.exe reads as separators, groups, escapes and variables in the script's name
// are all just the name.
TEST_F(ProcessTest, RunBatRunsAScriptWhateverItsNameHolds) {
  // Put back by hand at the end, as Windows will not remove a folder that is some process's
  // current one. The loop uses EXPECT and not ASSERT, because an early return would skip that
  // step.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  // In the first name '&' would start a second command and create pwned1. In the second, %OS%
  // would be replaced by the variable's value, and the file would not be found under the changed
  // name.
  for (const std::string name : {"-x it's a & mkdir pwned1 & (b) ^ ; c=d, !e!.bat",
                                 "100% %OS% done.bat"}) {
    // The script writes ran into the current folder, which it inherits from the test.
    WriteAll(dir.path() / name, "@type nul > ran\r\n");
    for (const std::string& given : {name, dir / name}) {
      SCOPED_TRACE(given);
      // Each form of the name has to produce its own marker.
      fs::remove(dir.path() / "ran");
      EXPECT_TRUE(ZKRFiles::fRunBat(given));
      EXPECT_TRUE(AppearsSoon(dir.path() / "ran"));
    }
  }
  fs::current_path(previous);
  EXPECT_FALSE(fs::exists(dir / "pwned1"));
}

// ---- Special folders and the temporary folder ----

std::string ShellFolder(int csidl) {
  // Asks the shell directly, for the folder as it is now and not its default place, and gives an
  // empty string on failure. This is the yardstick for the routine under test.
  wchar_t folder[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))
             ? Utf8(folder)
             : std::string();
}

TEST(SpecialFolderTest, AreTheShellsFoldersWithoutAFinalSeparator) {
  for (const int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_APPDATA,
                          CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA, CSIDL_PROGRAMS, CSIDL_STARTUP,
                          CSIDL_PROFILE, CSIDL_WINDOWS}) {
    SCOPED_TRACE(csidl);
    const std::string folder = ZKRFiles::fInfo_GetSpecialFolderLocation(csidl);
    EXPECT_EQ(folder, ShellFolder(csidl));
    // Two empty strings would pass the comparison above, so this catches a folder that neither
    // side knows. It also ends the test before the characters below are read from too short a
    // string.
    ASSERT_GE(folder.size(), 3u);
    EXPECT_EQ(folder[1], ':');
    EXPECT_NE(folder.back(), '\\');
  }
  EXPECT_EQ(ZKRFiles::fInfo_GetAppdataFolder_User(), ShellFolder(CSIDL_APPDATA));
  EXPECT_EQ(ZKRFiles::fInfo_GetAppdataFolder_All(), ShellFolder(CSIDL_COMMON_APPDATA));
  EXPECT_EQ(ZKRFiles::fInfo_GetSpecialFolderLocation(0x7F), "");
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    // 32767 characters is the largest size Windows allows for a variable.
    wchar_t old[32767];
    // The returned length leaves out the closing null, so old_ receives exactly the value.
    const DWORD n = GetEnvironmentVariableW(name, old, 32767);
    if (n > 0) old_ = std::wstring(old, n);
    hadOld_ = n > 0;
    SetEnvironmentVariableW(name, value.c_str());
  }
  // A null value removes the variable, which is how one that was not there before is restored.
  ~ScopedEnv() { SetEnvironmentVariableW(name_, hadOld_ ? old_.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Not copied, so the name has to outlive the object; a literal does.
  const wchar_t* name_;
  std::wstring old_;
  bool hadOld_ = false;
};

TEST(TempFolderTest, FollowsTmpWithAFinalSeparator) {
  // The first half takes the folder as this machine has it; the second sets TMP, which Windows
  // consults first when it looks for the temporary folder.
  const std::string temp = ZKRFiles::fInfo_GetTempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_TRUE(fs::is_directory(temp));

  TempDir dir;
  const std::string folder = dir.path().string();
  for (const std::string& given : {folder, folder + "\\"}) {
    SCOPED_TRACE(given);
    // TMP is given once without and once with the final backslash, and either way the answer ends
    // in a single one.
    ScopedEnv tmp(L"TMP", dir.path().wstring() + (given.back() == '\\' ? L"\\" : L""));
    EXPECT_EQ(ZKRFiles::fInfo_GetTempFolder(), folder + "\\");
  }
}

// ---- Shortcuts ----

// The fields of a .lnk as the shell's link object reads them back.
struct LinkFields {
  std::string target, arguments, workingDirectory, description, iconPath;
  // Starts at a value no test expects, so an index that was not read is noticed.
  int iconIndex = -1;
};

// Loads the file into a fresh shell link object and copies its fields out. COM has to be
// initialised on this thread, which the fixture does. On failure it reports to the test and
// returns the fields unread.
LinkFields ReadLink(const std::string& file) {
  LinkFields fields;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    ADD_FAILURE() << "no shell link object";
    return fields;
  }
  IPersistFile* persist = nullptr;
  // Loading goes through a second interface of the same object; what is loaded there is then read
  // through link.
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    const std::wstring name(file.begin(), file.end());
    if (SUCCEEDED(persist->Load(name.c_str(), STGM_READ))) {
      // One buffer serves all the fields. INFOTIPSIZE is larger than MAX_PATH, so it is big enough
      // for the paths as well.
      wchar_t text[INFOTIPSIZE] = {};
      // SLGP_RAWPATH asks for the path as it is stored in the link, with no variables expanded.
      link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
      fields.target = Utf8(text);
      link->GetArguments(text, INFOTIPSIZE);
      fields.arguments = Utf8(text);
      link->GetWorkingDirectory(text, MAX_PATH);
      fields.workingDirectory = Utf8(text);
      link->GetDescription(text, INFOTIPSIZE);
      fields.description = Utf8(text);
      link->GetIconLocation(text, MAX_PATH, &fields.iconIndex);
      fields.iconPath = Utf8(text);
    } else {
      ADD_FAILURE() << "cannot load " << file;
    }
    // QueryInterface added a reference of its own, so both pointers have to be released.
    persist->Release();
  }
  link->Release();
  return fields;
}

class ShortcutTest : public ::testing::Test {
 protected:
  // The link object needs COM. TearDown closes it again after ReadLink has released its objects.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
  void TearDown() override { CoUninitialize(); }
  TempDir dir;
};

TEST_F(ShortcutTest, WritesALinkWithEveryField) {
  ASSERT_TRUE(ZKRFiles::fShortCutCreate(kShortcutInOtherFolder, "C:\\Salvorin Tools\\salvorin.exe",
                                        R"(--out "my pics" 100%)", "C:\\cards", "Rescue.lnk",
                                        "Rescues photos from cards",
                                        "C:\\Salvorin Tools\\icons.dll", 3, dir.path().string()));
  // Read back through the shell, so the test checks what Windows will see and not the bytes of the
  // file. The arguments have to return with quotes and percent sign unchanged.
  const LinkFields link = ReadLink(dir / "Rescue.lnk");
  EXPECT_EQ(link.target, "C:\\Salvorin Tools\\salvorin.exe");
  EXPECT_EQ(link.arguments, R"(--out "my pics" 100%)");
  EXPECT_EQ(link.workingDirectory, "C:\\cards");
  EXPECT_EQ(link.description, "Rescues photos from cards");
  EXPECT_EQ(link.iconPath, "C:\\Salvorin Tools\\icons.dll");
  EXPECT_EQ(link.iconIndex, 3);
}

TEST_F(ShortcutTest, GoesIntoTheSpecialFolder) {
  const std::string desktop = ZKRFiles::fInfo_GetSpecialFolderLocation(CSIDL_DESKTOPDIRECTORY);
  ASSERT_FALSE(desktop.empty());
  // The shell may name a desktop folder that does not exist yet on this account.
  fs::create_directories(desktop);
  const std::string file = desktop + "\\salvorin-test.lnk";
  // The link goes to the account's real desktop, and the folder named last is not used.
  ASSERT_TRUE(ZKRFiles::fShortCutCreate(CSIDL_DESKTOPDIRECTORY, "C:\\windows\\notepad.exe", "", "",
                                        "salvorin-test.lnk", "", "", 0, "C:\\ignored"));
  EXPECT_EQ(ReadLink(file).target, "C:\\windows\\notepad.exe");
  // This file lies outside any temporary folder, so nothing else would remove it.
  fs::remove(file);
}

TEST_F(ShortcutTest, FailsWhenNoFolderIsNamedOrTheFileCannotBeWritten) {
  // Three ways to have no place for the link: an unknown folder number, with the last argument not
  // used in its stead; an empty folder name; and a folder that does not exist and is not created.
  EXPECT_FALSE(ZKRFiles::fShortCutCreate(0x7F, "C:\\a.exe", "", "", "s.lnk", "", "", 0,
                                         dir.path().string()));
  EXPECT_FALSE(ZKRFiles::fShortCutCreate(kShortcutInOtherFolder, "C:\\a.exe", "", "", "s.lnk", "",
                                         "", 0, ""));
  EXPECT_FALSE(ZKRFiles::fShortCutCreate(kShortcutInOtherFolder, "C:\\a.exe", "", "", "s.lnk", "",
                                         "", 0, dir / "missing"));
}

}  // namespace
}  // namespace salvorin::files
