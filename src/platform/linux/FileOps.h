// Deleting, renaming and dating files with the outcomes the Windows calls give.
#pragma once

#include <string>

#include "platform/Platform.h"
#include "platform/linux/SysResult.h"

namespace salvorin::platform::linux_backend {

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
