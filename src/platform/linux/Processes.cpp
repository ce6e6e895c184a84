/*
 * Walks the numeric folders of /proc and names each process by its exe link, falling back to its
 * comm file when the link cannot be read. A process can end between being seen and being named; it
 * then stays in the list with an empty name.
 */
#include "platform/linux/Processes.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace salvorin::platform::linux_backend {
namespace {

namespace fs = std::filesystem;

bool IsProcessFolder(const std::string& name) {
  // The parameter is unsigned char because isdigit is undefined for negative values, which a plain
  // char may hold.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isdigit(c) != 0;
  });
}

// The kernel keeps at most 15 characters here for a program, so a longer name comes back cut.
std::string ShortNameOf(std::uint32_t processId) {
  std::ifstream comm("/proc/" + std::to_string(processId) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::string NameOf(std::uint32_t processId) {
  const auto executable = ExecutableOf(processId);
  return executable ? fs::path(*executable).filename().string() : ShortNameOf(processId);
}

}  // namespace

SysResult<std::vector<ProcessEntry>> RunningProcesses() {
  std::error_code error;
  fs::directory_iterator folders("/proc", error);
  if (error) return SysResult<std::vector<ProcessEntry>>::Error(error.value());
  std::vector<ProcessEntry> processes;
  for (const auto& folder : folders) {
    const std::string name = folder.path().filename().string();
    if (!IsProcessFolder(name)) continue;
    const auto processId = static_cast<std::uint32_t>(std::stoul(name));
    processes.push_back({processId, NameOf(processId)});
  }
  // The order in which a folder is read is unspecified, so the order by id is made here.
  std::sort(processes.begin(), processes.end(),
            [](const auto& a, const auto& b) { return a.processId < b.processId; });
  return SysResult<std::vector<ProcessEntry>>::Ok(std::move(processes));
}

SysResult<std::string> ExecutableOf(std::uint32_t processId) {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/" + std::to_string(processId) + "/exe", error);
  if (error) return SysResult<std::string>::Error(error.value());
  return SysResult<std::string>::Ok(executable.string());
}

}  // namespace salvorin::platform::linux_backend
