/*
 * Mounts a tmpfs in the constructor and takes it down in the destructor, which learns from
 * notMounted_ whether there is a mount to undo; the Windows branch only sets a fixed reason.
 */
#include "MountedTmpfs.h"

#ifdef _WIN32

namespace salvorin::testing {

MountedTmpfs::MountedTmpfs(const std::string& folder, const std::string&)
    : folder_(folder), notMounted_("Windows has no tmpfs to mount on a folder") {}

MountedTmpfs::~MountedTmpfs() = default;

}  // namespace salvorin::testing

#else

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
  // An empty notMounted_ means the mount succeeded, so nothing else is ever unmounted here.
  // MNT_DETACH lets the folder go even while files on it are open.
  if (!notMounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace salvorin::testing

#endif
