/*
 * Turns a shell folder number into a path built from the environment, the passwd entry and
 * user-dirs.dirs. The sources are read anew on each call, and no folder is created or checked for.
 * User folders come from a line of the file found through ConfigHome, or from a default under Home
 * when that line is absent or unusable; the other folders hang off the XDG base folders or are
 * Home itself.
 */
#include "platform/linux/SpecialFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace salvorin::platform::linux_backend {
namespace {

// The shell's numbers, by their Windows names.
constexpr std::int32_t CSIDL_DESKTOP = 0x00;
constexpr std::int32_t CSIDL_PROGRAMS = 0x02;
constexpr std::int32_t CSIDL_PERSONAL = 0x05;
constexpr std::int32_t CSIDL_STARTUP = 0x07;
constexpr std::int32_t CSIDL_STARTMENU = 0x0B;
constexpr std::int32_t CSIDL_MYMUSIC = 0x0D;
constexpr std::int32_t CSIDL_MYVIDEO = 0x0E;
constexpr std::int32_t CSIDL_DESKTOPDIRECTORY = 0x10;
constexpr std::int32_t CSIDL_FONTS = 0x14;
constexpr std::int32_t CSIDL_TEMPLATES = 0x15;
constexpr std::int32_t CSIDL_COMMON_STARTMENU = 0x16;
constexpr std::int32_t CSIDL_COMMON_PROGRAMS = 0x17;
constexpr std::int32_t CSIDL_COMMON_STARTUP = 0x18;
constexpr std::int32_t CSIDL_APPDATA = 0x1A;
constexpr std::int32_t CSIDL_LOCAL_APPDATA = 0x1C;
constexpr std::int32_t CSIDL_INTERNET_CACHE = 0x20;
constexpr std::int32_t CSIDL_COMMON_APPDATA = 0x23;
constexpr std::int32_t CSIDL_MYPICTURES = 0x27;
constexpr std::int32_t CSIDL_PROFILE = 0x28;
constexpr std::int32_t CSIDL_COMMON_DOCUMENTS = 0x2E;

// The size test keeps the root from becoming empty: "/home/a//" gives "/home/a", while "/" stays
// "/".
std::string WithoutFinalSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// `name` within `folder`; the root takes no second separator.
std::string Inside(const std::string& folder, const std::string& name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

// The null test must come first, as a std::string cannot be made from a null pointer. The value is
// copied at once because a later change of the environment may invalidate what getenv returned.
std::optional<std::string> AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !IsAbsolute(value)) return std::nullopt;
  return WithoutFinalSeparator(value);
}

// getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
// strings of the entry lie in the local buffer, so the path is copied out before returning.
std::string PasswdHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return "/";
  return WithoutFinalSeparator(found->pw_dir);
}

// The argument of value_or is computed first, so the passwd entry is looked up even when HOME is
// set. The same holds for the defaults of the functions below.
std::string Home() { return AbsoluteVariable("HOME").value_or(PasswdHome()); }

std::string ConfigHome() {
  return AbsoluteVariable("XDG_CONFIG_HOME").value_or(Inside(Home(), ".config"));
}

std::string DataHome() {
  return AbsoluteVariable("XDG_DATA_HOME").value_or(Inside(Home(), ".local/share"));
}

std::string CacheHome() { return AbsoluteVariable("XDG_CACHE_HOME").value_or(Inside(Home(), ".cache")); }

// The first absolute entry of a colon-separated list of folders.
std::string FirstOfList(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  std::string list = value ? value : "";
  // With ":/a/:/b" the empty first entry is skipped and "/a/" is returned as "/a". An unset
  // variable acts as an empty list: one empty entry is tried, start becomes 1 and the fallback is
  // returned.
  for (std::size_t start = 0; start <= list.size();) {
    // The last entry has no colon after it; min turns npos into the list's end.
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::string entry = list.substr(start, end - start);
    if (IsAbsolute(entry)) return WithoutFinalSeparator(entry);
    start = end + 1;
  }
  return fallback;
}

std::string FirstConfigDir() { return FirstOfList("XDG_CONFIG_DIRS", "/etc/xdg"); }

std::string FirstDataDir() { return FirstOfList("XDG_DATA_DIRS", "/usr/local/share"); }

// A value of user-dirs.dirs: double-quoted, backslash escaping the next character.
std::string Unquoted(const std::string& value) {
  // A value without both quotes is returned unchanged.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string text;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    // The bound keeps the closing quote from being taken as an escaped character, so a backslash
    // right before it stands for itself. Elsewhere the backslash is dropped and the next character
    // kept: "a\"b" between its quotes gives a"b.
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

// "$HOME/..." or an absolute path, as the file allows; anything else is not used.
std::optional<std::string> UserDirPath(const std::string& value) {
  const std::string homePrefix = "$HOME";
  if (value.rfind(homePrefix, 0) == 0) {
    const std::string rest = value.substr(homePrefix.size());
    if (rest.empty()) return Home();
    // With a home of /home/a, "$HOME/Music" gives /home/a/Music and "$HOME/" gives /home/a once
    // the final separator is removed. A name that merely begins the same, such as "$HOMES", falls
    // through to nothing.
    if (rest.front() == '/') return WithoutFinalSeparator(Inside(Home(), rest.substr(1)));
    return std::nullopt;
  }
  if (IsAbsolute(value)) return WithoutFinalSeparator(value);
  return std::nullopt;
}

// The file is read as a shell would source it: a later line of the same key wins.
std::optional<std::string> UserDirsEntry(const std::string& key) {
  std::ifstream file(Inside(ConfigHome(), "user-dirs.dirs"));
  const std::string prefix = key + "=";
  std::optional<std::string> found;
  for (std::string line; std::getline(file, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    // The match starts at the first character that is not blank, so an indented line counts and
    // one starting with "#" does not. The "=" in the prefix keeps a longer key from matching.
    if (start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0)
      found = Unquoted(line.substr(start + prefix.size()));
  }
  // Only the last matching line is judged. When it is unusable the default applies, even if an
  // earlier line held a good path. A missing file ends here too, with nothing found.
  return found ? UserDirPath(*found) : std::nullopt;
}

// An xdg-user-dir folder such as "DESKTOP", else its usual place under $HOME.
std::string UserDir(const std::string& name, const std::string& defaultUnderHome) {
  return UserDirsEntry("XDG_" + name + "_DIR").value_or(Inside(Home(), defaultUnderHome));
}

}  // namespace

// The number is compared whole, so one with further bits set gives nothing. The common folders
// take the first entry of a machine-wide list, except the common documents, which are the user's
// public folder.
std::optional<std::string> SpecialFolderPath(std::int32_t csidl) {
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return UserDir("DESKTOP", "Desktop");
    case CSIDL_PERSONAL: return UserDir("DOCUMENTS", "Documents");
    case CSIDL_MYMUSIC: return UserDir("MUSIC", "Music");
    case CSIDL_MYVIDEO: return UserDir("VIDEOS", "Videos");
    case CSIDL_TEMPLATES: return UserDir("TEMPLATES", "Templates");
    case CSIDL_MYPICTURES: return UserDir("PICTURES", "Pictures");
    case CSIDL_COMMON_DOCUMENTS: return UserDir("PUBLICSHARE", "Public");
    case CSIDL_PROFILE: return Home();
    case CSIDL_APPDATA: return ConfigHome();
    case CSIDL_LOCAL_APPDATA: return DataHome();
    case CSIDL_INTERNET_CACHE: return CacheHome();
    case CSIDL_COMMON_APPDATA: return FirstConfigDir();
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU: return Inside(DataHome(), "applications");
    case CSIDL_STARTUP: return Inside(ConfigHome(), "autostart");
    case CSIDL_FONTS: return Inside(DataHome(), "fonts");
    case CSIDL_COMMON_STARTMENU:
    case CSIDL_COMMON_PROGRAMS: return Inside(FirstDataDir(), "applications");
    case CSIDL_COMMON_STARTUP: return Inside(FirstConfigDir(), "autostart");
    default: return std::nullopt;
  }
}

std::string TempFolderPath() {
  const char* value = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also guarantees that back() below has a character to
  // read. A relative value is used as it stands, unlike the XDG variables.
  std::string folder = value != nullptr && *value != '\0' ? value : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace salvorin::platform::linux_backend
