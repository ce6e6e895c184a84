// Opening, deleting, renaming and dating files with the outcomes the Windows calls give.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/Platform.h"
#include "platform/linux/SysResult.h"

namespace salvorin::platform::linux_backend {

// open(2), retried when interrupted, that refuses with EACCES to write to a file whose read-only
// attribute is set (no owner write permission), as Windows refuses everyone and Linux only users
// other than root. O_TRUNC empties the file only once it is known to be writable.
SysResult<int> OpenLikeWindows(const std::string& path, int flags, mode_t mode);

// 0 on success, else the errno.
int DeleteLikeWindows(const std::string& name);
// A link to a folder is removed as Windows removes it: the link itself.
int RemoveFolderLikeWindows(const std::string& name);
int MoveWithoutReplacing(const std::string& oldName, const std::string& newName);

// `name` joined to the current folder unless it is absolute already.
SysResult<std::string> FullPathOf(const std::string& name);

// The offset of the local time zone at a UTC file time; false when the time is out of range.
bool LocalFileTime(FileTime utc, FileTime* local);

}  // namespace salvorin::platform::linux_backend
