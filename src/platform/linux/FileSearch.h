// Folder searches by the Windows wildcard rules, and the Windows view of one file's status.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "platform/linux/SysResult.h"

namespace salvorin::platform::linux_backend {

// Whether `name` matches `mask`, where "*" stands for any run of characters and "?" for one.
bool MatchesMask(std::string_view name, std::string_view mask);

// The entries of a folder whose names match the pattern's last part, in name order; ENOENT
// when none does.
SysResult<std::vector<FindData>> FindMatches(const std::string& pattern);

// The attribute word Windows would report for a file of this status and name.
std::uint32_t AttributesOf(const struct stat& status, std::string_view name);

FileTime FileTimeOf(const struct timespec& time);

}  // namespace salvorin::platform::linux_backend
