// Starting programs with posix_spawn: the arguments reach the program as they are, never through
// a shell, and of the caller's descriptors only the standard three.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/SysResult.h"

namespace salvorin::platform::linux_backend {

struct SpawnRequest {
  std::string program;                 // a path, or a bare name looked up on PATH
  std::vector<std::string> arguments;  // what the program receives, its own name first
  std::string currentDirectory;        // empty: the caller's
  // When not empty, created or emptied and made the standard output; standard input and
  // standard error are then the null device.
  std::string stdOutputFile;
  bool idlePriority = false;
  bool waitForExit = false;
};

// The exit code when waiting (128 + N for a process ended by signal N), 0 when not waiting; or
// the errno that kept the output file from being created, the program from starting or the wait
// from learning the exit code. A process that is not waited for is reaped in the background, so
// none is left a zombie.
SysResult<std::uint32_t> Spawn(const SpawnRequest& request);

// Whether `path` names a regular file that the caller may run.
bool IsExecutableFile(const std::string& path);

}  // namespace salvorin::platform::linux_backend
