#include "platform/linux/FileSearch.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace salvorin::platform::linux_backend {
namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;

struct SplitPattern {
  std::string folder;  // with its final "/", or empty for the current folder
  std::string mask;
};

SplitPattern Split(const std::string& pattern) {
  const auto slash = pattern.find_last_of('/');
  if (slash == std::string::npos) return {"", pattern};
  return {pattern.substr(0, slash + 1), pattern.substr(slash + 1)};
}

bool HasWildcards(std::string_view mask) { return mask.find_first_of("*?") != std::string_view::npos; }

// Windows reads "*.*" as every name, also one without a dot.
std::string_view EffectiveMask(std::string_view mask) { return mask == "*.*" ? "*" : mask; }

bool IsHiddenName(std::string_view name) {
  return name.size() > 1 && name[0] == '.' && name != "..";
}

// A dangling link is still an entry of its folder, so it is reported as itself.
bool StatusOf(const std::string& path, struct stat* status) {
  return ::stat(path.c_str(), status) == 0 || ::lstat(path.c_str(), status) == 0;
}

bool IsLink(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A link is reported by what it leads to and marked as a link, as Windows reports a symbolic link,
// so that walks of a tree can leave what lies outside it alone.
SysResult<FindData> EntryAt(const std::string& folder, const std::string& name) {
  struct stat status {};
  if (!StatusOf(folder + name, &status)) return SysResult<FindData>::Error(errno);
  FindData data;
  data.attributes = AttributesOf(status, name) | (IsLink(folder + name) ? attr::kReparsePoint : 0);
  data.creationTime = FileTimeOf(status.st_ctim);
  data.lastAccessTime = FileTimeOf(status.st_atim);
  data.lastWriteTime = FileTimeOf(status.st_mtim);
  // Windows reports no size for a folder.
  data.size = S_ISDIR(status.st_mode) ? 0 : static_cast<std::int64_t>(status.st_size);
  data.fileName = name;
  return SysResult<FindData>::Ok(std::move(data));
}

SysResult<std::vector<std::string>> NamesIn(const std::string& folder, std::string_view mask) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                                ::closedir);
  if (!dir) return SysResult<std::vector<std::string>>::Error(errno);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get()))
    if (MatchesMask(entry->d_name, mask)) names.emplace_back(entry->d_name);
  std::sort(names.begin(), names.end());
  return SysResult<std::vector<std::string>>::Ok(std::move(names));
}

// A name without wildcards is looked up directly, which also works in a folder that may be
// entered but not listed.
SysResult<std::vector<std::string>> CandidateNames(const SplitPattern& pattern) {
  if (!HasWildcards(pattern.mask))
    return SysResult<std::vector<std::string>>::Ok({pattern.mask});
  return NamesIn(pattern.folder, EffectiveMask(pattern.mask));
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask.empty()) return name.empty();
  if (mask[0] == '*')
    return MatchesMask(name, mask.substr(1)) ||
           (!name.empty() && MatchesMask(name.substr(1), mask));
  if (name.empty() || (mask[0] != '?' && mask[0] != name[0])) return false;
  return MatchesMask(name.substr(1), mask.substr(1));
}

SysResult<std::vector<FindData>> FindMatches(const std::string& pattern) {
  const SplitPattern split = Split(pattern);
  if (split.mask.empty()) return SysResult<std::vector<FindData>>::Error(ENOENT);
  const auto names = CandidateNames(split);
  if (!names) return SysResult<std::vector<FindData>>::Error(names.error());
  std::vector<FindData> found;
  for (const std::string& name : *names) {
    auto entry = EntryAt(split.folder, name);
    if (entry) found.push_back(*entry);
    else if (names->size() == 1) return SysResult<std::vector<FindData>>::Error(entry.error());
  }
  if (found.empty()) return SysResult<std::vector<FindData>>::Error(ENOENT);
  return SysResult<std::vector<FindData>>::Ok(std::move(found));
}

std::uint32_t AttributesOf(const struct stat& status, std::string_view name) {
  std::uint32_t result = S_ISDIR(status.st_mode) ? attr::kDirectory : attr::kArchive;
  if ((status.st_mode & S_IWUSR) == 0) result |= attr::kReadOnly;
  const auto slash = name.find_last_of('/');
  if (IsHiddenName(slash == std::string_view::npos ? name : name.substr(slash + 1)))
    result |= attr::kHidden;
  return result;
}

FileTime FileTimeOf(const struct timespec& time) {
  const std::int64_t seconds = time.tv_sec + kSecondsFrom1601To1970;
  return static_cast<FileTime>(seconds * kFileTimeTicksPerSecond + time.tv_nsec / 100);
}

}  // namespace salvorin::platform::linux_backend
