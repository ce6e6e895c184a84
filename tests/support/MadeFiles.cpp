#include "MadeFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace salvorin::testing {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kToolsRunHere = false;
#else
constexpr bool kToolsRunHere = true;
#endif

// Files by their paths inside a folder.
using Files = std::map<std::string, std::string>;

std::optional<fs::path> KeptFolder() {
  const char* folder = std::getenv("SALVORIN_MADE_FIXTURES");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return fs::path(folder);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The command as both systems write it: its folders named by their roles, '/' between names.
std::string CommonText(const TempDir& dir, std::string command) {
  ReplaceAll(command, dir.path().string(), "<dir>");
  if (const char* fixtures = std::getenv("SALVORIN_FIXTURES")) {
    ReplaceAll(command, fixtures, "<fixtures>");
  }
  std::replace(command.begin(), command.end(), '\\', '/');
  return command;
}

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string HashOf(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ULL;
  return Hex(hash);
}

// Every file under `folder`, by its path inside it.
Files FilesIn(const fs::path& folder) {
  Files files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(folder).generic_string()] = ReadAll(entry.path());
  return files;
}

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  WriteAll(file, bytes);
}

std::optional<std::string> Run(const std::string& command) {
  if (const int status = std::system(command.c_str()); status != 0)
    return "exit status " + std::to_string(status) + " of: " + command;
  return std::nullopt;
}

// A command's files are kept in <folder>/<hash of its text>/<hash of its inputs>/: one set for
// each set of inputs it was run on. Its inputs are the files of `dir` that it names and leaves as
// they were, listed one a line as "<hash> <name>" in the set's `inputs`; its files are those it
// wrote or changed, in the set's `files`.
std::optional<std::string> RunAndKeep(const TempDir& dir, const std::string& command,
                                      const fs::path& entry, const std::string& text) {
  const Files before = FilesIn(dir.path());
  if (auto failure = Run(command)) return failure;
  Files made;
  for (auto& [name, bytes] : FilesIn(dir.path()))
    if (const auto old = before.find(name); old == before.end() || old->second != bytes)
      made.emplace(name, std::move(bytes));
  std::string inputs;
  for (const auto& [name, bytes] : before)
    if (!made.contains(name) && text.find(name) != std::string::npos)
      inputs += HashOf(bytes) + " " + name + "\n";
  const fs::path set = entry / HashOf(inputs);
  Write(entry / "command", text);
  Write(set / "inputs", inputs);
  for (const auto& [name, bytes] : made) Write(set / "files" / name, bytes);
  return std::nullopt;
}

// Whether each input the list names is in `dir` with its bytes.
bool InputsMatch(const TempDir& dir, const fs::path& list) {
  std::ifstream lines(list);
  std::string hash, name;
  while (lines >> hash && std::getline(lines >> std::ws, name)) {
    const fs::path file = dir.path() / fs::path(name).make_preferred();
    if (!fs::is_regular_file(file) || HashOf(ReadAll(file)) != hash) return false;
  }
  return true;
}

std::optional<std::string> TakeKept(const TempDir& dir, const fs::path& entry,
                                    const std::string& text) {
  if (!fs::exists(entry / "command"))
    return "the build machine kept no files in " + entry.string() + " for: " + text;
  if (ReadAll(entry / "command") != text)
    return entry.string() + " holds the files of another command than: " + text;
  for (const auto& set : fs::directory_iterator(entry)) {
    if (!set.is_directory() || !InputsMatch(dir, set.path() / "inputs")) continue;
    for (const auto& [name, bytes] : FilesIn(set.path() / "files")) Write(dir.path() / name, bytes);
    return std::nullopt;
  }
  return "the build machine kept no files for the inputs at hand of: " + text;
}

}  // namespace

bool MakersAtHand() { return kToolsRunHere || KeptFolder().has_value(); }

std::optional<std::string> RunMaker(const TempDir& dir, const std::string& command) {
  const auto kept = KeptFolder();
  if (!kept) {
    if (kToolsRunHere) return Run(command);
    return "the build machine's tools cannot run here, and SALVORIN_MADE_FIXTURES names no folder "
           "of the files they made";
  }
  const std::string text = CommonText(dir, command);
  const fs::path entry = *kept / HashOf(text);
  return kToolsRunHere ? RunAndKeep(dir, command, entry, text) : TakeKept(dir, entry, text);
}

}  // namespace salvorin::testing
