// Deleting, renaming and dating files with the outcomes the Windows calls give.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace salvorin::platform::linux_backend {

// 0 on success, else the errno.
int DeleteLikeWindows(const std::string& name);
int MoveWithoutReplacing(const std::string& oldName, const std::string& newName);

// The offset of the local time zone at a UTC file time; false when the time is out of range.
bool LocalFileTime(FileTime utc, FileTime* local);

}  // namespace salvorin::platform::linux_backend
