#include "platform/linux/PathDevices.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <system_error>

namespace salvorin::platform::linux_backend {
namespace {

namespace fs = std::filesystem;

// A folder to be made does not exist yet; its file system is that of its nearest parent. An empty
// name is no path at all.
bool DeviceOfNearestExisting(const fs::path& name, dev_t* device) {
  std::error_code error;
  fs::path path = fs::absolute(name, error).lexically_normal();
  if (error) return false;
  struct stat st {};
  while (::stat(path.c_str(), &st) != 0) {
    if (!path.has_relative_path()) return false;
    path = path.parent_path();
  }
  *device = st.st_dev;
  return true;
}

void AddWithDevicesBeneath(const std::string& name, std::vector<std::string>& names) {
  names.push_back(name);
  std::error_code error;
  for (const auto& slave : fs::directory_iterator("/sys/class/block/" + name + "/slaves", error))
    AddWithDevicesBeneath(slave.path().filename().string(), names);
}

}  // namespace

std::vector<std::string> BlockDevicesUnder(const std::string& path) {
  std::vector<std::string> names;
  dev_t device = 0;
  if (!DeviceOfNearestExisting(path, &device)) return names;
  const std::string number = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::error_code error;
  const fs::path target = fs::read_symlink("/sys/dev/block/" + number, error);
  if (!error) AddWithDevicesBeneath(target.filename().string(), names);
  return names;
}

}  // namespace salvorin::platform::linux_backend
