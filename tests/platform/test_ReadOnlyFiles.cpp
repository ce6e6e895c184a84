// A file whose read-only attribute is set is refused to every writer, root included, as Windows
// refuses it to everyone; reading it stays allowed.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "platform/Platform.h"

namespace salvorin::platform {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

TEST(ReadOnlyFile, IsOpenedForReadingOnly) {
  const TempDir dir;
  const std::string name = dir / "locked";
  WriteAll(name, "precious");
  Platform& os = Current();
  ASSERT_TRUE(os.SetFileAttributes(name, attr::kReadOnly));

  const struct {
    const char* label;
    Access access;
    Creation creation;
  } writers[] = {
      {"write", Access::Write, Creation::OpenExisting},
      {"read and write", Access::ReadWrite, Creation::OpenExisting},
      {"create over it", Access::ReadWrite, Creation::CreateAlways},
      {"create over it, write only", Access::Write, Creation::CreateAlways},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.label);
    os.SetLastError(0);
    EXPECT_EQ(os.CreateFile(name, w.access, Share::None, w.creation), kInvalidHandle);
    EXPECT_TRUE(IsAccessDeniedError(os.GetLastError())) << os.GetLastError();
  }
  EXPECT_EQ(ReadAll(name), "precious");

  const Handle reader = os.CreateFile(name, Access::Read, Share::Read, Creation::OpenExisting);
  ASSERT_NE(reader, kInvalidHandle);
  EXPECT_TRUE(os.CloseHandle(reader));
}

}  // namespace
}  // namespace salvorin::platform
