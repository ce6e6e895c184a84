#include "MountedTmpfs.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace salvorin::testing {

MountedTmpfs::MountedTmpfs(const std::string& folder, const std::string& size)
    : folder_(folder) {
  if (::geteuid() != 0) {
    notMounted_ = "mounting a tmpfs needs root";
    return;
  }
  const std::string options = "size=" + size;
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0)
    notMounted_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
}

MountedTmpfs::~MountedTmpfs() {
  if (!notMounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace salvorin::testing
