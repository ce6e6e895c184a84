// A real tmpfs of a given size, mounted on a folder for one test and unmounted after it. Mounting
// needs root; without it (or where the kernel refuses) the fixture tells why and mounts nothing.
#pragma once

#include <optional>
#include <string>

namespace salvorin::testing {

class MountedTmpfs {
 public:
  // `size` as the tmpfs option takes it, e.g. "1m". The folder must exist.
  MountedTmpfs(const std::string& folder, const std::string& size);
  ~MountedTmpfs();
  MountedTmpfs(const MountedTmpfs&) = delete;
  MountedTmpfs& operator=(const MountedTmpfs&) = delete;

  // Why nothing was mounted; nullopt once mounted.
  const std::optional<std::string>& NotMountedReason() const { return notMounted_; }

 private:
  std::string folder_;
  std::optional<std::string> notMounted_;
};

}  // namespace salvorin::testing
