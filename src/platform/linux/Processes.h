// The running processes, read from /proc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/linux/SysResult.h"

namespace salvorin::platform::linux_backend {

// Every process in the order of its id. The name is that of its executable, or the kernel's
// short name where the executable may not be read.
SysResult<std::vector<ProcessEntry>> RunningProcesses();

// The full file name of a process's executable.
SysResult<std::string> ExecutableOf(std::uint32_t processId);

}  // namespace salvorin::platform::linux_backend
