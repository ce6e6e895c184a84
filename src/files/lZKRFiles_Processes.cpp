// ZKRFiles: starting programs, handing files to the desktop, special folders and shortcuts.
#include <exception>

#include "files/lZKRFiles.h"

namespace salvorin::files {
namespace {

using Launch = platform::Platform::ProcessLaunch;

constexpr const char* kOpenVerb = "OPEN";

// The program is named apart from the command line, so a path with blanks needs no quotes here.
// The command line goes on as the caller wrote it, without the program's name put in front.
Launch ProgramLaunch(const std::string& program, const std::string& commandLine) {
  Launch launch;
  launch.applicationName = program;
  launch.commandLine = commandLine;
  return launch;
}

// applicationName stays empty, so the system takes the program from the first word of commandLine.
Launch ConsoleLaunch(const std::string& folder, const std::string& commandLine,
                     const std::string& outputFile) {
  Launch launch;
  launch.commandLine = commandLine;
  launch.currentDirectory = folder;
  launch.stdOutputFile = outputFile;
  // With its output going to a file the window has little to show, so it starts minimised; with no
  // file it opens normally.
  launch.showMinimized = !outputFile.empty();
  // On Windows a child can write to a redirected output handle only if it inherits it.
  launch.inheritHandles = true;
  launch.idlePriority = true;
  launch.waitForExit = true;
  return launch;
}

platform::Platform::ShellLink LinkTo(const std::string& target, const std::string& arguments,
                                     const std::string& workDir, const std::string& description,
                                     const std::string& iconPath, std::int32_t iconIndex) {
  platform::Platform::ShellLink link;
  link.targetPath = target;
  link.arguments = arguments;
  link.workingDirectory = workDir;
  link.description = description;
  link.iconPath = iconPath;
  link.iconIndex = iconIndex;
  return link;
}

}  // namespace

// Nothing here waits, so true means only that the process was started, and there is no exit code
// to fetch.
bool ZKRFiles::fRunExe(const std::string& sFileRun, const std::string& sFileParam) {
  return platform::Current().CreateProcess(ProgramLaunch(sFileRun, sFileParam), nullptr);
}

// True needs both a completed run and exit code 0. A program that ends with 3 gives false and
// caRetCode 3, while false with caRetCode 0 means the launch or the wait itself failed.
bool ZKRFiles::fRunExeWaitExit(const std::string& sFileRun, const std::string& sFileParam,
                               std::uint32_t& caRetCode) {
  caRetCode = 0;
  Launch launch = ProgramLaunch(sFileRun, sFileParam);
  launch.newConsole = true;
  launch.waitForExit = true;
  std::uint32_t exitCode = 0;
  if (!platform::Current().CreateProcess(launch, &exitCode)) return false;
  caRetCode = exitCode;
  return exitCode == 0;
}

bool ZKRFiles::fRunBat(const std::string& sFileWithExt) {
  return platform::Current().RunCommandScript(sFileWithExt);
}

bool ZKRFiles::fRunExt(const std::string& sFileWithExt) { return fRunExt2(sFileWithExt, ""); }

bool ZKRFiles::fRunExt2(const std::string& sFileWithExt, const std::string& sParam) {
  return platform::Current().ShellExecute(kOpenVerb, sFileWithExt, sParam);
}

// The command line gets no quoting: a program path with blanks is the caller's to quote.
bool ZKRFiles::fRunExeConsoleWait(const std::string& sDirName, const std::string& sExeName,
                                  const std::string& sCmdLine,
                                  const std::string& sFileOutWithPath) {
  try {
    std::uint32_t exitCode = 0;
    const Launch launch = ConsoleLaunch(sDirName, sExeName + " " + sCmdLine, sFileOutWithPath);
    // The exit code is looked at only after CreateProcess succeeds. A failed launch and a nonzero
    // exit code both come back as false, so the caller cannot tell them apart.
    return platform::Current().CreateProcess(launch, &exitCode) && exitCode == 0;
  } catch (const std::exception&) {
    return false;
  }
}

// An empty string stands for failure; fShortCutCreate relies on this to stop before it builds a
// file name.
std::string ZKRFiles::fInfo_GetSpecialFolderLocation(std::int32_t Folder) {
  std::string path;
  return platform::Current().GetSpecialFolderPath(Folder, &path) ? path : std::string();
}

std::string ZKRFiles::fInfo_GetAppdataFolder_All() {
  return fInfo_GetSpecialFolderLocation(CSIDL_COMMON_APPDATA);
}

std::string ZKRFiles::fInfo_GetAppdataFolder_User() {
  return fInfo_GetSpecialFolderLocation(CSIDL_APPDATA);
}

// Unlike the special folders, this path ends with a separator, so a file name can be appended
// directly.
std::string ZKRFiles::fInfo_GetTempFolder() {
  std::string path;
  return platform::Current().GetTempPath(&path) ? path : std::string();
}

// Without a folder the name would land in the root of the file system, so nothing is written.
bool ZKRFiles::fShortCutCreate(std::int32_t CSIDL_, const std::string& sPathEXELink,
                               const std::string& sParamsExe, const std::string& sWorkDir,
                               const std::string& sFileNameLNK, const std::string& sDecription,
                               const std::string& sIconPath, std::int32_t iNumICO,
                               const std::string& sFolderOther) {
  // sFolderOther counts only when CSIDL_ is kShortcutInOtherFolder; for other values it is
  // ignored, even if the lookup fails.
  const std::string folder =
      CSIDL_ == kShortcutInOtherFolder ? sFolderOther : fInfo_GetSpecialFolderLocation(CSIDL_);
  if (folder.empty()) return false;
  // The delimiter is added because special folders come without a final one: "/home/a" and "b.lnk"
  // give "/home/a/b.lnk" on Linux.
  const auto written = platform::Current().CreateShortcut(
      LinkTo(sPathEXELink, sParamsExe, sWorkDir, sDecription, sIconPath, iNumICO),
      folder + platform::kPathDelimiter + sFileNameLNK);
  // A missing link object is raised as an exception, whereas a shortcut that merely could not be
  // written returns false.
  if (written == platform::Platform::ShortcutWrite::NoLinkObject)
    throw EShellLinkError("the system's shell link object cannot be created");
  return written == platform::Platform::ShortcutWrite::Written;
}

}  // namespace salvorin::files
