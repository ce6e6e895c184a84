// Reads of raw devices that bypass the page cache. A buffered read of a block device fails for
// the whole page around an unreadable sector, and for the read-ahead past it, so readable
// sectors are lost and the wrong sector is blamed; a direct read fails for the bad sector alone.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace salvorin::platform::linux_backend {

// Opening flag that asks for direct reads of a device.
int DirectReadFlag();

// One read(2) at the current position: direct when the descriptor was opened so. A buffer or a
// length the device cannot take directly goes through an aligned buffer of the backend's own.
// When the device still refuses (EINVAL: its sectors are larger than 512 bytes, or the position
// lies off a sector boundary), the descriptor is read through the page cache from then on.
// Returns the bytes delivered, or -1 with errno set.
ssize_t ReadAtPosition(int fd, void* buffer, std::size_t count);

}  // namespace salvorin::platform::linux_backend
