/*
 * Reads a volume's label with libblkid and its space with statvfs. The label comes from the device
 * itself, so the volume need not be mounted. Space is asked for by path, so a volume is first
 * traced to its mount point by matching its device number in mountinfo; a path that does not exist
 * yet is answered by its nearest existing parent.
 */
#include "platform/linux/Volumes.h"

#include <blkid.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace salvorin::platform::linux_backend {
namespace {

struct ProbeDeleter {
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};
using Probe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeDeleter>;

// The label's memory belongs to the probe, so it is copied while the probe is alive. strnlen stops
// at a NUL within the reported length, which keeps padding out of the string.
std::string LabelFoundBy(blkid_probe probe) {
  const char* label = nullptr;
  std::size_t length = 0;
  if (blkid_probe_lookup_value(probe, "LABEL", &label, &length) != 0 || label == nullptr)
    return {};
  return std::string(label, ::strnlen(label, length));
}

// All three digits must lie within the text; a backslash with fewer after it is an ordinary
// character.
bool StartsOctalEscape(const std::string& text, std::size_t at) {
  if (text[at] != '\\' || at + 3 >= text.size()) return false;
  for (std::size_t i = at + 1; i <= at + 3; ++i)
    if (text[i] < '0' || text[i] > '7') return false;
  return true;
}

// mountinfo writes space, tab, newline and backslash in a path as \ooo octal.
std::string UnescapeMountPath(const std::string& field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (StartsOctalEscape(field, i)) {
      // "\040" is octal for 32, a space, so "/mnt/my\040disk" becomes "/mnt/my disk". The index
      // moves past the three digits here and past the backslash in the loop header.
      path += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

// The kernel separates the fields with blanks and escapes the blanks within them, so any other
// white space (a vertical tab, a carriage return) belongs to its field.
std::vector<std::string> LeadingFields(const std::string& line, std::size_t count) {
  std::vector<std::string> fields;
  std::size_t at = line.find_first_not_of(' ');
  while (at != std::string::npos && fields.size() < count) {
    const std::size_t end = line.find(' ', at);
    // For the last field end is npos: substr takes the rest of the line, and the next search
    // returns npos and ends the loop.
    fields.push_back(line.substr(at, end - at));
    at = line.find_first_not_of(' ', end);
  }
  return fields;
}

SysResult<FreeSpace> StatFileSystem(const std::string& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return SysResult<FreeSpace>::Error(errno);
  // statvfs counts its blocks in units of f_frsize, not f_bsize. f_bavail leaves out the blocks
  // reserved for privileged users, so it can be smaller than f_bfree.
  const auto unit = static_cast<std::int64_t>(fs.f_frsize);
  return SysResult<FreeSpace>::Ok({static_cast<std::int64_t>(fs.f_bavail) * unit,
                                   static_cast<std::int64_t>(fs.f_blocks) * unit,
                                   static_cast<std::int64_t>(fs.f_bfree) * unit});
}

// A bare name such as "a" has an empty parent, which becomes ".". Both "/" and "." are their own
// parent here, and that ends the climb in FreeSpaceOfPath.
std::filesystem::path ParentOf(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

SysResult<std::string> VolumeLabel(const std::string& devicePath) {
  // Cleared so that a failure that sets no errno is reported as EIO and not as some earlier call's
  // error.
  errno = 0;
  const Probe probe(blkid_new_probe_from_filename(devicePath.c_str()));
  if (!probe) return SysResult<std::string>::Error(errno ? errno : EIO);
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL);
  const int found = blkid_do_safeprobe(probe.get());
  if (found < 0 && found != -2) return SysResult<std::string>::Error(EIO);
  // Nothing found (1) and more than one file system claiming the device (-2) both mean no label.
  return SysResult<std::string>::Ok(found == 0 ? LabelFoundBy(probe.get()) : std::string());
}

std::optional<std::string> MountPointOf(std::istream& mountinfo, const std::string& majorMinor) {
  // Mount id, parent id, device number, root, mount point.
  constexpr std::size_t kDevice = 2, kMountPoint = 4;
  std::string line;
  while (std::getline(mountinfo, line)) {
    // In "36 25 8:1 / /mnt/data rw" field 2 is "8:1" and field 4 "/mnt/data". Shorter lines are
    // passed over, and of several mounts of one device the first listed wins.
    const auto fields = LeadingFields(line, kMountPoint + 1);
    if (fields.size() > kMountPoint && fields[kDevice] == majorMinor)
      return UnescapeMountPath(fields[kMountPoint]);
  }
  return std::nullopt;
}

SysResult<FreeSpace> FreeSpaceOfPath(const std::string& path) {
  std::filesystem::path probe = path.empty() ? "." : path;
  auto space = StatFileSystem(probe);
  // Only ENOENT leads upwards; another error is returned at once. If just /data exists,
  // "/data/new/sub" is tried, then "/data/new", then "/data".
  while (!space && space.error() == ENOENT && ParentOf(probe) != probe) {
    probe = ParentOf(probe);
    space = StatFileSystem(probe);
  }
  return space;
}

SysResult<FreeSpace> FreeSpaceOfVolume(const BlockDevice& volume) {
  std::ifstream mountinfo("/proc/self/mountinfo");
  if (const auto mountPoint = MountPointOf(mountinfo, DeviceNumberOf(volume)))
    return StatFileSystem(*mountPoint);
  // Without a mount point only the total is known, from the device's size; -1 marks the two free
  // amounts as unknown.
  return SysResult<FreeSpace>::Ok({-1, static_cast<std::int64_t>(volume.sizeBytes), -1});
}

}  // namespace salvorin::platform::linux_backend
