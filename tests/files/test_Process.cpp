/*
 * Runs the process, special-folder and shortcut routines of ZKRFiles on Linux against real shell
 * scripts, a substitute home and temporary folders. Started programs leave their results in files:
 * a test reads these at once when the routine waits, and polls for a marker file when it does not.
 * The environment and the current folder belong to the whole process and are inherited by its
 * children, so guard objects change them and put them back on leaving scope. The folder tests
 * steer HOME and the XDG variables through such guards, and the shortcut tests build on the same
 * fixture and parse the launcher written.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakePlatform.h"
#include "TempDir.h"
#include "files/lZKRFiles.h"

namespace salvorin::files {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// Sets an environment variable (nullopt: removes it) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string before Set runs, because setenv may invalidate the pointer that getenv
    // returned. A variable that was not set leaves old_ empty, which makes the destructor remove
    // it again.
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  // Guards for the same variable may be nested. They are destroyed in reverse order, so each puts
  // back what the one outside it had set.
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    // An empty string is a value and sets the variable to nothing, while nullopt removes it.
    // TempFolderTest depends on the difference.
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // Just the pointer is kept, so the name has to outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Moves the whole test process into a folder, and with it the programs it starts. Used as a local
// of a test body, it goes back before the fixture's TempDir is destroyed.
class ScopedCurrentFolder {
 public:
  // The old folder is read in the initialiser list, before the body changes it.
  explicit ScopedCurrentFolder(const fs::path& folder) : old_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~ScopedCurrentFolder() { fs::current_path(old_); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  fs::path old_;
};

void WriteScript(const fs::path& file, const std::string& body) {
  WriteAll(file, "#!/bin/sh\n" + body + "\n");
  // Adds the owner's bits to those the file has, so a script can be started directly as well as
  // through sh.
  fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

// A process that is not waited for writes its marker in its own time.
bool AppearsSoon(const fs::path& file) {
  // 200 tries of 50 ms give a slow machine about ten seconds, while a quick one goes on at the
  // first hit.
  for (int tries = 0; tries < 200; ++tries) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Text that a later writer of the file has finished with: the marker is written last.
std::string ReadWhenDone(const fs::path& file, const fs::path& doneMarker) {
  // The substitute text matches no expected output, so a timeout shows up as such in the failed
  // comparison.
  return AppearsSoon(doneMarker) ? ReadAll(file) : "(never written)";
}

// Every process of these tests is asked for through a platform that forwards to the real one.
class ProcessTest : public ::testing::Test {
 protected:
  // The order matters: scope refers to fake and is declared after it, so it is destroyed first and
  // fake is never gone while still installed.
  TempDir dir;
  FakePlatform fake;
  platform::ScopedPlatform scope{fake};
};

// ---- Starting and waiting ----

TEST_F(ProcessTest, RunExeWaitExitReportsTheExitCode) {
  // For this routine the command line begins with the program's own name, as on Windows: the file
  // comes from program, and the word sh is merely what it sees as its name. The result is true for
  // exit code 0 alone. A death by signal is reported the shell's way, 128 plus the signal number,
  // so KILL gives 128 + 9 = 137.
  struct Case {
    const char* label;
    std::string program, commandLine;
    bool result;
    std::uint32_t code;
  };
  const std::vector<Case> cases = {
      {"exit 0", "/bin/sh", R"(sh -c "exit 0")", true, 0},
      {"exit 3", "/bin/sh", R"(sh -c "exit 3")", false, 3},
      {"killed by a signal", "/bin/sh", R"(sh -c "kill -KILL $$")", false, 128 + 9},
      {"no such program", (dir / "missing"), "missing", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A value no case expects, so a routine that leaves the code untouched is caught; a program
    // that cannot start has to set it to 0.
    std::uint32_t code = 99;
    EXPECT_EQ(ZKRFiles::fRunExeWaitExit(c.program, c.commandLine, code), c.result);
    EXPECT_EQ(code, c.code);
  }
}

// A caller that ignores SIGCHLD has its children reaped by the system, so the exit code cannot
// be had; the wait fails, and that is no success.
class ChildSignalIgnored {
 public:
  ChildSignalIgnored() {
    // The word struct is needed because a function of the same name hides the type. The braces
    // clear the flags and the mask.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &old_);
  }
  // Without this every later test in the process would lose its children's exit codes as well.
  ~ChildSignalIgnored() { ::sigaction(SIGCHLD, &old_, nullptr); }
  ChildSignalIgnored(const ChildSignalIgnored&) = delete;
  ChildSignalIgnored& operator=(const ChildSignalIgnored&) = delete;

 private:
  struct sigaction old_ {};
};

TEST_F(ProcessTest, FailedWaitIsAFailure) {
  const ChildSignalIgnored ignored;
  // "exit 0" matters most here: the program did succeed, but since that cannot be learned, the
  // call must not claim it.
  for (const std::string exit : {"exit 0", "exit 3"}) {
    SCOPED_TRACE(exit);
    std::uint32_t code = 99;
    EXPECT_FALSE(ZKRFiles::fRunExeWaitExit("/bin/sh", "sh -c \"" + exit + "\"", code));
    // The code is 0 although the call failed, so a caller has to look at the result before the
    // code.
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(ZKRFiles::fRunExeConsoleWait("", "/bin/sh", "-c \"" + exit + "\"", dir / "out"));
  }
}

TEST_F(ProcessTest, RunExeReturnsWhileTheProgramRuns) {
  // The script waits for go, at most 200 times 0.05 s, and writes done only if go came. Were
  // fRunExe to wait for the program, go would not yet exist, the script would give up, and done
  // would never appear.
  const fs::path go = dir.path() / "go";
  const fs::path done = dir.path() / "done";
  WriteScript(dir.path() / "waiter",
              "i=0\nwhile [ ! -e go ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
              "[ -e go ] && : > done");
  // The script names waiter, go and done without a folder, so the child has to inherit this one.
  ScopedCurrentFolder inDir(dir.path());

  ASSERT_TRUE(ZKRFiles::fRunExe("/bin/sh", "sh waiter"));
  // Cannot be there yet, as go has not been written.
  EXPECT_FALSE(fs::exists(done));
  WriteAll(go, "");
  EXPECT_TRUE(AppearsSoon(done));

  EXPECT_FALSE(ZKRFiles::fRunExe(dir / "missing", "missing"));
}

// The program receives the words its command line holds, as a Windows program reads them, and
// no shell sees them.
TEST_F(ProcessTest, CommandLineReachesTheProgramWordByWord) {
  struct Case {
    std::string commandLine, arguments;
  };
  // Blanks separate words unless quoted. Backslashes count only before a quote: in a\\\"b the
  // first two give one backslash and the third makes the quote literal, so the word is a\"b, while
  // in a\\b both stay. A doubled quote inside quotes is one literal quote, and an empty pair of
  // quotes is an empty word. The last case is shell syntax that has to arrive as plain text.
  const std::vector<Case> cases = {
      {"a  b", "[a][b]"},
      {R"("a b" c)", "[a b][c]"},
      {R"(a\"b)", R"([a"b])"},
      {R"(a\\\"b)", R"([a\"b])"},
      {R"(a\\b c\)", R"([a\\b][c\])"},
      {R"("a""b")", R"([a"b])"},
      {R"("" x)", "[][x]"},
      {"$(touch pwned) ; `touch pwned` > x", "[$(touch][pwned)][;][`touch][pwned`][>][x]"},
  };
  // The brackets make the word boundaries visible, so an empty argument prints as [] and a wrongly
  // split one as two.
  WriteScript(dir.path() / "args", R"(for a in "$@"; do printf '[%s]' "$a"; done)");
  const std::string output = dir / "out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    // Unlike fRunExe, this routine takes a command line that holds the parameters alone, without
    // the program's name in front.
    EXPECT_TRUE(ZKRFiles::fRunExeConsoleWait(dir.path().string(), "/bin/sh",
                                             "args " + c.commandLine, output));
    EXPECT_EQ(ReadAll(output), c.arguments);
  }
  // Had a shell read the line, touch would have made pwned and the redirection x, both in this
  // working folder.
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

// ---- Console programs and their output ----

TEST_F(ProcessTest, ConsoleWaitCapturesStandardOutputOnly) {
  const std::string output = dir / "out.txt";
  // Longer than the new output, so a file that was overwritten but not cut would show its old
  // tail.
  WriteAll(output, "an older and much longer output that must go entirely\n");
  // The exit code is the first parameter, or 0 when there is none.
  WriteScript(dir.path() / "talk", "echo to-out\necho to-err >&2\nexit ${1:-0}");

  // A program without a folder, sh here, is looked up through PATH.
  EXPECT_TRUE(ZKRFiles::fRunExeConsoleWait(dir.path().string(), "sh", "talk", output));
  EXPECT_EQ(ReadAll(output), "to-out\n");

  // Exit code 5 makes the result false, yet the output written until then is kept.
  EXPECT_FALSE(ZKRFiles::fRunExeConsoleWait(dir.path().string(), "sh", "talk 5", output));
  EXPECT_EQ(ReadAll(output), "to-out\n");
}

TEST_F(ProcessTest, ConsoleWaitRunsInTheNamedFolderOrTheCallers) {
  const fs::path work = dir.path() / "work";
  fs::create_directory(work);
  const std::string output = dir / "pwd.txt";

  EXPECT_TRUE(ZKRFiles::fRunExeConsoleWait(work.string(), "/bin/sh", "-c pwd", output));
  EXPECT_EQ(ReadAll(output), work.string() + "\n");

  ScopedCurrentFolder inDir(dir.path());
  // An empty folder name means the caller's current folder.
  EXPECT_TRUE(ZKRFiles::fRunExeConsoleWait("", "/bin/sh", "-c pwd", output));
  EXPECT_EQ(ReadAll(output), dir.path().string() + "\n");
}

TEST_F(ProcessTest, ConsoleWaitThatCannotStartLeavesAnEmptyOutputFile) {
  // Each case fails before a program runs, for want of a program or of its folder. The result is
  // the same for all: false, and an output file that exists and is empty, so a caller cannot take
  // old output for new.
  const struct {
    const char* label;
    std::string folder, program, commandLine;
  } cases[] = {
      {"missing program", "", dir / "missing", ""},
      {"no program at all", "", "", ""},
      {"blank command line", "", "", "  "},
      {"missing folder", dir / "no-such-folder", "/bin/sh", "-c \"echo x\""},
  };
  const std::string output = dir / "out.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Written anew for each case, so that an empty file proves the call emptied it.
    WriteAll(output, "old");
    EXPECT_FALSE(ZKRFiles::fRunExeConsoleWait(c.folder, c.program, c.commandLine, output));
    // Ends the test on failure, because file_size throws for a file that is not there.
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(fs::file_size(output), 0u);
  }
}

// The output was asked for and would be lost, so the program does not run at all. A read-only
// file cannot be replaced, whoever runs the program.
TEST_F(ProcessTest, ConsoleWaitWithAnUncreatableOutputFileFailsWithoutRunning) {
  const std::string readOnly = dir / "read-only.txt";
  WriteAll(readOnly, "precious");
  // Without the attribute the second case would replace the file and run the program, so nothing
  // after this would mean anything.
  ASSERT_TRUE(platform::Current().SetFileAttributes(readOnly, platform::attr::kReadOnly));
  for (const std::string& output : {dir / "no-such-folder/out.txt", readOnly}) {
    SCOPED_TRACE(output);
    // The program's one act is to create ran in its working folder; its absence shows that the
    // program never started.
    EXPECT_FALSE(
        ZKRFiles::fRunExeConsoleWait(dir.path().string(), "/bin/sh", "-c \": > ran\"", output));
    EXPECT_FALSE(fs::exists(dir / "ran"));
  }
  EXPECT_EQ(ReadAll(readOnly), "precious");
}

// ---- Scripts ----

// Quotes, ';', '$(...)', a backtick and a leading '-' in the name are all just the name.
TEST_F(ProcessTest, RunBatRunsAScriptWhateverItsNameHolds) {
  // Each piece would leave a trace if it were read as more than a name: the leading '-' as
  // options, and the ';', the '$(...)' and the backticks by creating pwned1, pwned2 and pwned3.
  const std::string name = "-x it's \"a\" b; touch pwned1 $(touch pwned2) `touch pwned3`.sh";
  // No "#!" line and no execute bit, so the script runs only if it is handed to the interpreter.
  WriteAll(dir.path() / name, ": > ran\n");
  ScopedCurrentFolder inDir(dir.path());

  // The bare name begins with '-' and the full path with '/', so both forms have to be tried.
  for (const std::string& given : {name, dir / name}) {
    SCOPED_TRACE(given);
    // Otherwise the marker of the first form would pass for that of the second.
    fs::remove(dir.path() / "ran");
    EXPECT_TRUE(ZKRFiles::fRunBat(given));
    EXPECT_TRUE(AppearsSoon(dir.path() / "ran"));
  }
  for (const char* stray : {"pwned1", "pwned2", "pwned3"}) EXPECT_FALSE(fs::exists(dir / stray));
}

// The interpreter reads a word beginning with '-' or '+' as options, and would then run its
// standard input instead of the file.
TEST_F(ProcessTest, RunBatNeverPassesTheNameAsAnOption) {
  ScopedCurrentFolder inDir(dir.path());
  // "-" and "--" end the options, and "-c" expects a command to follow; read in that way, none of
  // them would run the file, and ran would not appear.
  for (const std::string name : {"+x", "+", "-", "--", "-c"}) {
    SCOPED_TRACE(name);
    WriteAll(dir.path() / name, ": > ran\n");
    fs::remove(dir.path() / "ran");
    EXPECT_TRUE(ZKRFiles::fRunBat(name));
    EXPECT_TRUE(AppearsSoon(dir.path() / "ran"));
  }
}

// ---- The desktop's opener ----

class OpenerTest : public ProcessTest {
 protected:
  OpenerTest() { fs::create_directory(bin); }
  // Declared before path, whose initialiser uses it.
  const fs::path bin = dir.path() / "bin";
  // PATH holds this folder alone, so the desktop's real opener cannot be found and started. The
  // scripts of these tests therefore use shell built-ins or full names such as /bin/sleep.
  ScopedEnv path{"PATH", bin.string()};
};

// The opener is waited for: what it did is there when the call returns.
TEST_F(OpenerTest, RunExtHandsTheFileToTheOpener) {
  // The pause comes before the write, so a call that returned early would find no file. Each
  // argument goes on a line of its own, so an additional one would show.
  WriteScript(bin / "xdg-open", "/bin/sleep 0.2\nprintf '%s\\n' \"$@\" > '" + (dir / "opened") + "'");
  // Carries the execute bit, as every file of a FAT card does, and is still a document.
  const std::string document = dir / "photo; $(touch pwned) `x`.jpg";
  WriteAll(document, "\xFF\xD8\xFF\xE0 not a program");
  fs::permissions(document, fs::perms::owner_exec, fs::perm_options::add);

  for (const bool withParameters : {false, true}) {
    SCOPED_TRACE(withParameters ? "fRunExt2" : "fRunExt");
    fs::remove(dir / "opened");
    // Parameters make no sense for a document: fRunExt2 drops them, and the opener receives the
    // file name and nothing else.
    EXPECT_TRUE(withParameters ? ZKRFiles::fRunExt2(document, "--ignored")
                               : ZKRFiles::fRunExt(document));
    // The existence test comes first so that a missing file is not read.
    EXPECT_TRUE(fs::exists(dir / "opened") && ReadAll(dir / "opened") == document + "\n");
  }
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

// The opener exits 2 for a missing file and 3 when no program takes the file.
TEST_F(OpenerTest, RunExtFailsWhenTheOpenerFails) {
  const std::string document = dir / "photo.jpg";
  WriteAll(document, "\xFF\xD8");
  for (const int exitCode : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(exitCode);
    // The same opener is rewritten with the next exit code, and 0 alone counts as success.
    WriteScript(bin / "xdg-open", "exit " + std::to_string(exitCode));
    EXPECT_EQ(ZKRFiles::fRunExt(document), exitCode == 0);
    EXPECT_EQ(ZKRFiles::fRunExt2(document, "x"), exitCode == 0);
  }
}

TEST_F(OpenerTest, RunExtFailsWhenThereIsNoOpener) {
  // The bin folder is empty here, so the search through PATH finds nothing to start.
  EXPECT_FALSE(ZKRFiles::fRunExt(dir / "photo.jpg"));
  EXPECT_FALSE(ZKRFiles::fRunExt2(dir / "photo.jpg", "x"));
}

// Handles are not inherited: a descriptor the caller left open without close-on-exec does not
// reach any program started, whichever way it is started.
TEST_F(OpenerTest, StartedProgramsInheritNoDescriptors) {
  const std::string secret = dir / "secret";
  WriteAll(secret, "");
  // Opened without O_CLOEXEC, so by default the descriptor would survive into a started program.
  const int leaked = ::open(secret.c_str(), O_RDONLY);
  ASSERT_GE(leaked, 0);
  // The probe looks at its own descriptor of the same number and compares where it leads, because
  // the shell may use that number for a file of its own. The verdict goes to seen first and the
  // marker done last.
  const std::string probe =
      "if [ \"$(/bin/readlink /proc/$$/fd/" + std::to_string(leaked) + ")\" = '" + secret +
      "' ]; then echo inherited; else echo closed; fi > '" + (dir / "seen") + "'\n: > '" +
      (dir / "done") + "'";
  // The same probe stands both as a program to start and as the opener, so one check covers both
  // ways.
  WriteScript(dir.path() / "probe", probe);
  WriteScript(bin / "xdg-open", probe);
  WriteAll(dir / "photo.jpg", "\xFF\xD8");
  ScopedCurrentFolder inDir(dir.path());
  std::uint32_t code = 0;
  // One entry for each starting routine, and fRunExt2 is given a program here, not a document.
  // Some of these return before the probe has ended, which is why the loop waits for the marker.
  const struct {
    const char* label;
    std::function<bool()> start;
  } launchers[] = {
      {"fRunExe", [] { return ZKRFiles::fRunExe("/bin/sh", "sh probe"); }},
      {"fRunExeWaitExit", [&] { return ZKRFiles::fRunExeWaitExit("/bin/sh", "sh probe", code); }},
      {"fRunBat", [] { return ZKRFiles::fRunBat("probe"); }},
      {"fRunExeConsoleWait",
       [&] { return ZKRFiles::fRunExeConsoleWait("", "/bin/sh", "probe", dir / "out"); }},
      {"fRunExt2 on a program", [&] { return ZKRFiles::fRunExt2(dir / "probe", ""); }},
      {"fRunExt on a document", [&] { return ZKRFiles::fRunExt(dir / "photo.jpg"); }},
  };
  for (const auto& launcher : launchers) {
    SCOPED_TRACE(launcher.label);
    // With the old marker gone, the read below waits for this launcher's own run, which has
    // rewritten seen by then.
    fs::remove(dir / "done");
    EXPECT_TRUE(launcher.start());
    EXPECT_EQ(ReadWhenDone(dir / "seen", dir / "done"), "closed\n");
  }
  ::close(leaked);
}

// Windows starts a program it is handed, with the parameters; so does Linux.
TEST_F(OpenerTest, RunExt2StartsAnExecutableWithItsParameters) {
  WriteScript(dir.path() / "tool", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" +
                                       (dir / "args") + "'\n: > '" + (dir / "done") + "'");
  // The parameters follow the same word rules as above and do not include the program's name. The
  // script is called by its full path, as its folder is not in PATH.
  EXPECT_TRUE(ZKRFiles::fRunExt2(dir / "tool", R"("a b" c)"));
  EXPECT_EQ(ReadWhenDone(dir / "args", dir / "done"), "[a b][c]");
}

// ---- Special folders and the temporary folder ----

class FolderTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Only a name: the folder is not created, since these lookups need no existing home. It is
  // declared before homeVar, which uses it. The XDG variables are removed so that the settings of
  // the machine do not leak into the expected names; a test that wants one sets it with a further
  // guard.
  const std::string home = dir / "home";
  ScopedEnv homeVar{"HOME", home};
  ScopedEnv configHome{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv dataHome{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv cacheHome{"XDG_CACHE_HOME", std::nullopt};
  ScopedEnv configDirs{"XDG_CONFIG_DIRS", std::nullopt};
  ScopedEnv dataDirs{"XDG_DATA_DIRS", std::nullopt};
};

using FolderCases = std::vector<std::pair<std::int32_t, std::string>>;

// Pairs of folder number and expected name. The trace names the number, as the comparison alone
// would not say which one failed.
void ExpectFolders(const FolderCases& cases) {
  for (const auto& [csidl, folder] : cases) {
    SCOPED_TRACE(csidl);
    EXPECT_EQ(ZKRFiles::fInfo_GetSpecialFolderLocation(csidl), folder);
  }
}

TEST_F(FolderTest, SpecialFoldersDefaultUnderHome) {
  // The numbers are the CSIDL values of Windows, answered here with the matching XDG folders.
  // Several may share a folder, as 0x00 and 0x10 do, and an unknown number gives an empty name.
  ExpectFolders({
      {0x00, home + "/Desktop"},
      {0x10, home + "/Desktop"},
      {0x05, home + "/Documents"},
      {0x27, home + "/Pictures"},
      {0x28, home},
      {0x1A, home + "/.config"},
      {0x1C, home + "/.local/share"},
      {0x20, home + "/.cache"},
      {0x23, "/etc/xdg"},
      {0x07, home + "/.config/autostart"},
      {0x17, "/usr/local/share/applications"},
      {0x7F, ""},
      {-1, ""},
  });
  EXPECT_EQ(ZKRFiles::fInfo_GetAppdataFolder_User(), home + "/.config");
  EXPECT_EQ(ZKRFiles::fInfo_GetAppdataFolder_All(), "/etc/xdg");
}

// Absolute values are taken without their final separator; relative ones are not used.
TEST_F(FolderTest, SpecialFoldersFollowTheXdgVariables) {
  ScopedEnv config{"XDG_CONFIG_HOME", "/x/conf/"};
  // A relative value is passed over, so 0x1C below still gives the default under home.
  ScopedEnv data{"XDG_DATA_HOME", "relative/data"};
  ScopedEnv cache{"XDG_CACHE_HOME", "/x/cache"};
  // The first absolute entry of the list wins: "relative" is skipped and /etc/first/ is taken
  // without its final slash. 0x18 then builds on that same folder.
  ScopedEnv dirs{"XDG_CONFIG_DIRS", "relative:/etc/first/:/etc/second"};
  ScopedEnv datas{"XDG_DATA_DIRS", "/opt/share:/usr/share"};
  ExpectFolders({
      {0x1A, "/x/conf"},
      {0x1C, home + "/.local/share"},
      {0x20, "/x/cache"},
      {0x23, "/etc/first"},
      {0x18, "/etc/first/autostart"},
      {0x16, "/opt/share/applications"},
  });
}

TEST_F(FolderTest, UserFoldersComeFromUserDirsDirs) {
  const std::string config = dir / "conf";
  ScopedEnv configVar{"XDG_CONFIG_HOME", config};
  fs::create_directory(config);
  // $HOME is replaced, and \" inside the value becomes a plain quote. Of two lines for one folder
  // the last wins, so music is Musik and not old. A relative value is ignored, so videos fall back
  // to home/Videos, as does a folder the file does not mention, here Public.
  WriteAll(config + "/user-dirs.dirs",
           "# written by the desktop\n"
           "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
           "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n"
           "XDG_MUSIC_DIR=\"$HOME/old\"\n"
           "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
           "XDG_VIDEOS_DIR=\"relative/clips\"\n"
           "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"
           "XDG_TEMPLATES_DIR=\"$HOME/\"\n");
  ExpectFolders({
      {0x10, home + "/Schreibtisch"},
      {0x05, "/data/docs"},
      {0x0D, home + "/Musik"},
      {0x0E, home + "/Videos"},
      {0x27, home + "/My \"Pics\""},
      {0x15, home},
      {0x2E, home + "/Public"},
  });
}

// The root as home takes no second separator, from the defaults or from user-dirs.dirs.
TEST_F(FolderTest, RootAsHomeGivesSingleSeparators) {
  // Covers the fixture's HOME for this test. Simply joining "/" and "/Documents" would give
  // "//Documents".
  ScopedEnv rootHome{"HOME", "/"};
  ExpectFolders({
      {0x28, "/"},
      {0x05, "/Documents"},
      {0x1C, "/.local/share"},
      {0x02, "/.local/share/applications"},
      {0x20, "/.cache"},
  });
  const std::string config = dir / "conf";
  ScopedEnv configVar{"XDG_CONFIG_HOME", config};
  fs::create_directory(config);
  // "$HOME/" expands to "//" here and has to come out as "/", the same as plain "$HOME". The
  // desktop is not mentioned and still comes from the defaults.
  WriteAll(config + "/user-dirs.dirs",
           "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
           "XDG_TEMPLATES_DIR=\"$HOME/\"\n"
           "XDG_VIDEOS_DIR=\"$HOME\"\n");
  ExpectFolders({
      {0x10, "/Desktop"},
      {0x0D, "/Musik"},
      {0x15, "/"},
      {0x0E, "/"},
  });
}

TEST(TempFolderTest, EndsWithASeparator) {
  // The separator is added when it is missing and not doubled when it is there. An empty TMPDIR
  // counts as unset, and both lead to /tmp/.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"/var/tmp/work", "/var/tmp/work/"},
      {"/var/tmp/work/", "/var/tmp/work/"},
      {"", "/tmp/"},
      {std::nullopt, "/tmp/"},
  };
  for (const auto& [tmpdir, folder] : cases) {
    SCOPED_TRACE(tmpdir.value_or("(unset)"));
    ScopedEnv variable{"TMPDIR", tmpdir};
    EXPECT_EQ(ZKRFiles::fInfo_GetTempFolder(), folder);
  }
}

// ---- Shortcuts ----

// The group's keys with their raw values.
std::map<std::string, std::string> DesktopEntryKeys(const std::string& text) {
  // Expects the group's header as the first line, then cuts each line at its first '=', so a value
  // may hold further ones. Lines without '=' are skipped, and escapes are left in place for the
  // tests to compare.
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "[Desktop Entry]");
  std::map<std::string, std::string> keys;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

// Inherits the substitute home, so a launcher meant for the desktop lands in the temporary folder
// and not on the real desktop.
class ShortcutTest : public FolderTest {};

// Exec's quoting: words with reserved characters in double quotes, '\' and '$' escaped there,
// '%' doubled, and then every backslash escaped once more as the value is a string.
TEST_F(ShortcutTest, WritesALauncherWithEveryField) {
  ASSERT_TRUE(ZKRFiles::fShortCutCreate(kShortcutInOtherFolder, "/opt/Salvorin Tools/salvorin",
                                        R"(--out "my pics" 100% x\y $HOME)", "/srv/cards",
                                        "Rescue.desktop", "Rescues photos\nfrom cards",
                                        "/opt/Salvorin Tools/icon.png", 3, dir.path().string()));

  const auto keys = DesktopEntryKeys(ReadAll(dir.path() / "Rescue.desktop"));
  EXPECT_EQ(keys.at("Type"), "Application");
  // The name shown is the file's name without .desktop.
  EXPECT_EQ(keys.at("Name"), "Rescue");
  // Two passes of escaping: x\y is quoted as "x\\y" and then doubled to "x\\\\y"; $HOME becomes
  // "\$HOME" and then "\\$HOME". 100% needs no quotes and becomes 100%%.
  EXPECT_EQ(keys.at("Exec"),
            R"("/opt/Salvorin Tools/salvorin" --out "my pics" 100%% "x\\\\y" "\\$HOME")");
  EXPECT_EQ(keys.at("Path"), "/srv/cards");
  // The line break is stored as a backslash and the letter n, as a real one would end the value.
  EXPECT_EQ(keys.at("Comment"), R"(Rescues photos\nfrom cards)");
  EXPECT_EQ(keys.at("Icon"), "/opt/Salvorin Tools/icon.png");
}

TEST_F(ShortcutTest, GoesIntoTheSpecialFolder) {
  // The fixture only names home, so the desktop folder has to be made first.
  fs::create_directories(home + "/Desktop");
  // The last argument counts only together with kShortcutInOtherFolder; for a special folder it is
  // not used.
  EXPECT_TRUE(ZKRFiles::fShortCutCreate(0x10, "/usr/bin/salvorin", "", "", "salvorin.desktop", "",
                                        "", 0, "/ignored"));
  const auto keys = DesktopEntryKeys(ReadAll(home + "/Desktop/salvorin.desktop"));
  EXPECT_EQ(keys.at("Exec"), "/usr/bin/salvorin");
  // An empty working folder leaves the key out altogether.
  EXPECT_EQ(keys.count("Path"), 0u);
}

// Desktops start only launchers that carry the execute bit, a replaced one included.
TEST_F(ShortcutTest, LauncherIsExecutable) {
  WriteAll(dir / "old.desktop", "[Desktop Entry]\n");
  // Starts without the execute bit, so a launcher that kept the mode of the file it replaces would
  // fail here.
  fs::permissions(dir / "old.desktop", fs::perms::owner_read | fs::perms::owner_write);
  for (const char* name : {"new.desktop", "old.desktop"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(ZKRFiles::fShortCutCreate(kShortcutInOtherFolder, "/usr/bin/salvorin", "", "",
                                          name, "", "", 0, dir.path().string()));
    EXPECT_NE(fs::status(dir / name).permissions() & fs::perms::owner_exec, fs::perms::none);
  }
}

// A desktop entry holds no control character in its command's program, and elsewhere only those
// its strings can escape (newline, tab, carriage return).
TEST_F(ShortcutTest, FailsForALauncherNoDesktopEntryCanHold) {
  const struct {
    const char* label;
    std::string target, comment;
  } cases[] = {
      {"newline in the target", "/opt/a\nb", ""},
      {"tab in the target", "/opt/a\tb", ""},
      {"escape in the target", "/opt/a\x1B[0m", ""},
      {"delete in the target", "/opt/a\x7F", ""},
      {"unescapable control in the comment", "/opt/a", "a\x01b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(ZKRFiles::fShortCutCreate(kShortcutInOtherFolder, c.target, "", "", "s.desktop",
                                           c.comment, "", 0, dir.path().string()));
    // A refusal has to leave nothing behind, not even a partly written launcher.
    EXPECT_FALSE(fs::exists(dir / "s.desktop"));
  }
}

// Without a folder the name would land in the root of the file system.
TEST_F(ShortcutTest, FailsWhenNoFolderIsNamedOrTheFileCannotBeWritten) {
  // An unknown folder number fails even though the last argument names a usable folder; that
  // folder is no fallback.
  EXPECT_FALSE(ZKRFiles::fShortCutCreate(0x7F, "/usr/bin/salvorin", "", "", "s.desktop", "", "", 0,
                                         dir.path().string()));
  EXPECT_FALSE(ZKRFiles::fShortCutCreate(kShortcutInOtherFolder, "/usr/bin/salvorin", "", "",
                                         "s.desktop", "", "", 0, ""));
  // A missing folder is not created for the launcher.
  EXPECT_FALSE(ZKRFiles::fShortCutCreate(kShortcutInOtherFolder, "/usr/bin/salvorin", "", "",
                                         "s.desktop", "", "", 0, dir / "missing"));

  WriteAll(dir / "locked.desktop", "precious");
  ASSERT_TRUE(platform::Current().SetFileAttributes(dir / "locked.desktop",
                                                    platform::attr::kReadOnly));
  EXPECT_FALSE(ZKRFiles::fShortCutCreate(kShortcutInOtherFolder, "/usr/bin/salvorin", "", "",
                                         "locked.desktop", "", "", 0, dir.path().string()));
  // The failed call left the old content as it was.
  EXPECT_EQ(ReadAll(dir / "locked.desktop"), "precious");
}

}  // namespace
}  // namespace salvorin::files
