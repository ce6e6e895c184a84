/*
 * Finds out by trying: it writes a probe file, marks it read-only and asks for a write handle to
 * it, and a refused open means that the attribute is enforced.
 */
#include "ReadOnlyProbe.h"

#include "TempDir.h"
#include "platform/Platform.h"

namespace salvorin::testing {

std::optional<std::string> ReadOnlyNotEnforced(const std::filesystem::path& folder) {
  platform::Platform& system = platform::Native();
  const std::string probe = (folder / "read-only-probe").string();
  WriteAll(probe, "probe");
  system.SetFileAttributes(probe, platform::attr::kReadOnly);
  const platform::Handle opened = system.CreateFile(probe, platform::Access::Write,
                                                    platform::Share::None,
                                                    platform::Creation::OpenExisting);
  // Windows does not delete a file that is still read-only, so the attribute is replaced first.
  system.SetFileAttributes(probe, platform::attr::kArchive);
  system.DeleteFile(probe);
  if (opened == platform::kInvalidHandle) return std::nullopt;
  system.CloseHandle(opened);
  return "this system lets a writer open a read-only file (Wine run by root)";
}

}  // namespace salvorin::testing
