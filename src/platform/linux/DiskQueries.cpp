/*
 * Answers size and identity questions about a descriptor the caller has already opened and still
 * owns. SizeOfOpenDisk picks its source by file type, and IdentifyDevice tries the kernel's stored
 * copy before sending a command to the drive. Both identity routes return the same byte order,
 * because only the kernel's copy passes through RestoreDriveStringOrder. Failures come back as
 * errno values.
 */
#include "platform/linux/DiskQueries.h"

#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/linux/Sysfs.h"

namespace salvorin::platform::linux_backend {
namespace {

bool DiskIsRemovable(dev_t device) {
  const std::string folder = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                             std::to_string(minor(device)) + "/";
  // Only a partition's folder has a "partition" file, and the removable flag lies with the disk.
  // For a partition 8:1 the path goes through the link and up one level, to the disk's folder.
  const std::string disk = PathExists(folder + "partition") ? folder + "../" : folder;
  return ReadUnsigned(disk + "removable").value_or(0) == 1;
}

SysResult<DiskSize> SizeOfBlockDevice(int fd, dev_t device) {
  std::uint64_t bytes = 0;
  if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return SysResult<DiskSize>::Error(errno);
  return SysResult<DiskSize>::Ok({bytes, DiskIsRemovable(device)});
}

SysResult<IdentifyData> IdentityKeptByKernel(int fd) {
  IdentifyData data{};
  if (::ioctl(fd, HDIO_GET_IDENTITY, data.data()) != 0)
    return SysResult<IdentifyData>::Error(errno);
  RestoreDriveStringOrder(data);
  return SysResult<IdentifyData>::Ok(data);
}

// ATA PASS-THROUGH (16) carrying IDENTIFY DEVICE as a PIO read of one sector.
SysResult<IdentifyData> IdentityThroughPassThrough(int fd) {
  constexpr std::uint8_t kAtaPassThrough16 = 0x85;
  constexpr std::uint8_t kProtocolPioDataIn = 4 << 1;
  constexpr std::uint8_t kFromDeviceByBlocksCountedInSectorCount = 0x0E;
  constexpr std::uint8_t kIdentifyDevice = 0xEC;
  IdentifyData data{};
  std::uint8_t command[16] = {kAtaPassThrough16, kProtocolPioDataIn,
                              kFromDeviceByBlocksCountedInSectorCount};
  // One sector of 512 bytes, which must agree with the transfer length set below.
  command[6] = 1;
  command[14] = kIdentifyDevice;
  std::uint8_t sense[32] = {};
  sg_io_hdr_t request{};
  request.interface_id = 'S';
  request.dxfer_direction = SG_DXFER_FROM_DEV;
  request.cmd_len = sizeof command;
  request.cmdp = command;
  request.mx_sb_len = sizeof sense;
  request.sbp = sense;
  request.dxfer_len = data.size();
  request.dxferp = data.data();
  // In milliseconds, so the drive has ten seconds to answer.
  request.timeout = 10000;
  if (::ioctl(fd, SG_IO, &request) != 0) return SysResult<IdentifyData>::Error(errno);
  // A successful ioctl only says that the request was carried out; the drive's own outcome is in
  // info. A non-zero resid means fewer than 512 bytes arrived, so the data would be incomplete.
  if ((request.info & SG_INFO_OK_MASK) != SG_INFO_OK || request.resid != 0)
    return SysResult<IdentifyData>::Error(EIO);
  return SysResult<IdentifyData>::Ok(data);
}

}  // namespace

SysResult<DiskSize> SizeOfOpenDisk(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SysResult<DiskSize>::Error(errno);
  // The size in stat is not the capacity for a block device, hence the separate query; st_rdev
  // names the device itself, not the file system holding its node.
  if (S_ISBLK(st.st_mode)) return SizeOfBlockDevice(fd, st.st_rdev);
  if (S_ISREG(st.st_mode))
    return SysResult<DiskSize>::Ok({static_cast<std::uint64_t>(st.st_size), false});
  return SysResult<DiskSize>::Error(ENOTTY);
}

SysResult<IdentifyData> IdentifyDevice(int fd) {
  const auto kept = IdentityKeptByKernel(fd);
  if (kept) return kept;
  // The first error is dropped: if both routes fail, the caller sees the one from the
  // pass-through.
  return IdentityThroughPassThrough(fd);
}

void RestoreDriveStringOrder(IdentifyData& data) {
  // Word ranges of the serial number, the firmware revision and the model number.
  constexpr std::pair<int, int> kStringWords[] = {{10, 20}, {23, 27}, {27, 47}};
  // Each end is exclusive: words 10 to 19 are bytes 20 to 39. Swapping is its own inverse, so a
  // second call on the same data would undo the first.
  for (const auto& [first, end] : kStringWords)
    for (int word = first; word < end; ++word) std::swap(data[2 * word], data[2 * word + 1]);
}

}  // namespace salvorin::platform::linux_backend
