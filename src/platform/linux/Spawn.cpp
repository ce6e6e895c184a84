/*
 * Starts a program with posix_spawn, then either waits for its exit code or leaves the waiting to
 * a detached thread. Spawn opens the output file first; StartChild then turns the request into
 * file actions and an argument vector. Priority is set from the parent once the pid is known, and
 * last comes the wait, which also frees the process entry.
 */
#include "platform/linux/Spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/linux/FileOps.h"

extern char** environ;

namespace salvorin::platform::linux_backend {
namespace {

constexpr int kIdleNiceness = 19;
constexpr int kFirstNonStandardFd = STDERR_FILENO + 1;
constexpr std::uint32_t kSignalExitBase = 128;

// Owns one set of file actions from init to destroy. Copying is forbidden because two owners would
// destroy the same set twice.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The output file, opened by the caller so that it exists (empty) even when the start fails.
class OutputFile {
 public:
  explicit OutputFile(const std::string& name) {
    if (name.empty()) return;
    // O_CLOEXEC keeps the descriptor out of programs that other threads start meanwhile. The copy
    // that dup2 makes in the child does not carry the flag, so its standard output stays open.
    const auto opened = OpenLikeWindows(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (opened)
      fd_ = *opened;
    else
      error_ = opened.error();
  }
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// The child carries out the actions in the order they are added. The dup2 must therefore precede
// the closefrom, which closes the descriptor it copies from. After the first error the remaining
// steps are skipped and its number is returned. Without an output file the child keeps the
// caller's standard three.
int PlanChild(FileActions& actions, const SpawnRequest& request, const OutputFile& output) {
  int error = 0;
  if (output.fd() >= 0) {
    error = posix_spawn_file_actions_adddup2(actions.get(), output.fd(), STDOUT_FILENO);
    if (!error)
      error =
          posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!error)
      error =
          posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (!error && !request.currentDirectory.empty())
    error = posix_spawn_file_actions_addchdir_np(actions.get(), request.currentDirectory.c_str());
  // Handles are not inherited: whatever else the caller holds open stays with the caller.
  if (!error) error = posix_spawn_file_actions_addclosefrom_np(actions.get(), kFirstNonStandardFd);
  return error;
}

// The pointers lead into the request's own strings, so the request must outlive the vector and
// stay unchanged. The null at the end marks where the list stops; the const_cast only fits the C
// signature.
std::vector<char*> ArgumentVector(const SpawnRequest& request) {
  std::vector<char*> argv;
  for (const std::string& argument : request.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The spawn calls return the error number instead of setting errno, so it is passed on as it is. A
// program named "ls" is searched for on PATH, while "./ls" is taken as a path.
int StartChild(const SpawnRequest& request, const OutputFile& output, pid_t& pid) {
  FileActions actions;
  if (const int error = PlanChild(actions, request, output)) return error;
  const std::vector<char*> argv = ArgumentVector(request);
  const bool onPath = request.program.find('/') == std::string::npos;
  return onPath ? posix_spawnp(&pid, request.program.c_str(), actions.get(), nullptr, argv.data(),
                               environ)
                : posix_spawn(&pid, request.program.c_str(), actions.get(), nullptr, argv.data(),
                              environ);
}

// The wait status, or the errno of a wait that failed: ECHILD when the caller ignores SIGCHLD and
// the system has reaped the child itself.
SysResult<int> WaitRetryingInterrupts(pid_t pid) {
  int status = 0;
  // A signal handled in this thread can interrupt the wait while the child still runs, so EINTR
  // means waiting again.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return SysResult<int>::Error(errno);
  return SysResult<int>::Ok(status);
}

// The signal case is tested first because WEXITSTATUS has a meaning only after a normal exit. A
// child killed by signal 9 gives 128 + 9 = 137; one that exits with 3 gives 3.
std::uint32_t ExitCodeOf(int status) {
  if (WIFSIGNALED(status)) return kSignalExitBase + static_cast<std::uint32_t>(WTERMSIG(status));
  return static_cast<std::uint32_t>(WEXITSTATUS(status));
}

// The pid is captured by value, since the thread goes on after this call has returned. The wait's
// result is dropped.
void ReapInBackground(pid_t pid) {
  std::thread([pid] { WaitRetryingInterrupts(pid); }).detach();
}

}  // namespace

// The output file comes first, so that it is there (empty) whatever keeps the program from
// starting, a request without a program included.
SysResult<std::uint32_t> Spawn(const SpawnRequest& request) {
  const OutputFile output(request.stdOutputFile);
  if (output.error()) return SysResult<std::uint32_t>::Error(output.error());
  if (request.arguments.empty()) return SysResult<std::uint32_t>::Error(EINVAL);
  pid_t pid = 0;
  if (const int error = StartChild(request, output, pid))
    return SysResult<std::uint32_t>::Error(error);
  // This must come before the child is reaped, after which its pid may pass to another process. A
  // failure here does not fail the start.
  if (request.idlePriority) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kIdleNiceness);
  if (!request.waitForExit) {
    ReapInBackground(pid);
    return SysResult<std::uint32_t>::Ok(0);
  }
  const auto status = WaitRetryingInterrupts(pid);
  if (!status) return SysResult<std::uint32_t>::Error(status.error());
  return SysResult<std::uint32_t>::Ok(ExitCodeOf(*status));
}

// The regular file test is needed because X_OK on a folder means that it may be entered. stat
// follows links, so a link to a program counts.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace salvorin::platform::linux_backend
