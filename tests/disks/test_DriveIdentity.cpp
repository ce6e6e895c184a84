/*
 * Checks which command HddGetNTSmartModel sends to a drive and what it makes of the answer. The
 * fixture puts a FakePlatform in place through ScopedPlatform, and Serve registers a drive with
 * its identify sector and reply length. The outputs start with marker values, so a test can tell a
 * written output from one left alone.
 */
#include <gtest/gtest.h>

#include "DiskFixtures.h"
#include "FakePlatform.h"
#include "TempDir.h"
#include "disks/uReadHDDSerialNum.h"

namespace salvorin::testing {
namespace {

using disks::HddGetNTSmartModel;

class DriveIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteAll(dir / "disk", std::string(4096, '\0')); }

  // The default reply is a 16-byte header followed by the 512-byte sector, 528 in all.
  void Serve(int number, std::optional<Sector> identify, std::uint32_t replyBytes = 528) {
    FakeDrive drive{dir / "disk"};
    drive.identify = identify;
    drive.identifyReplyBytes = replyBytes;
    fake.AddPhysicalDrive(number, drive);
  }

  TempDir dir;
  FakePlatform fake;
  // Declared after fake and therefore destroyed before it.
  platform::ScopedPlatform scope{fake};
  std::string model = "unset", serial = "unset";
  std::int64_t sectors = -7;
};

TEST_F(DriveIdentityTest, SendsIdentifyWithTheHeadRegisterOfTheDriveNumber) {
  Serve(0, Identify("M", "S", 1));
  Serve(3, Identify("M", "S", 1));

  ASSERT_TRUE(HddGetNTSmartModel(0, model, serial, sectors));
  ASSERT_TRUE(HddGetNTSmartModel(3, model, serial, sectors));

  ASSERT_EQ(fake.smartCommands.size(), 2u);
  // The bytes not listed are zero and are compared as well.
  const std::array<std::uint8_t, 32> expected0{0, 2, 0, 0, 0, 1, 1, 0, 0, 0xA0, 0xEC, 0, 0};
  EXPECT_EQ(fake.smartCommands[0], expected0);
  // This is 0xA0 with bit 0x10 set, which in ATA selects the second device of a channel.
  EXPECT_EQ(fake.smartCommands[1][9], 0xB0);
  EXPECT_EQ(fake.smartCommands[1][12], 3);
  EXPECT_EQ(fake.openedAccess[0], platform::Access::DeviceCommands);
  EXPECT_EQ(fake.opened[0], "\\\\.\\PhysicalDrive0");
  EXPECT_EQ(fake.OpenHandles(), 0);
}

TEST_F(DriveIdentityTest, ReadsModelSerialAndSectorCount) {
  // The sector stores the letters as ABCD, so BADC proves the exchange within each word, and the
  // leading blanks must be trimmed.
  Serve(0, Identify("  BADC", "X1", 0x0FFFFFFF));

  ASSERT_TRUE(HddGetNTSmartModel(0, model, serial, sectors));

  EXPECT_EQ(model, "BADC");
  EXPECT_EQ(serial, "X1");
  EXPECT_EQ(sectors, 268435455);
}

TEST_F(DriveIdentityTest, BlankOrEmptyFieldsAnswerFalse) {
  struct Case {
    const char* what;
    Sector identify;
    bool assigned;
  };
  Sector nulFirst = Identify("MODEL", "", 9);
  nulFirst[20] = 'X';  // arrives as X, NUL: after the exchange the NUL comes first
  nulFirst[21] = 0;
  Sector nulSecond = Identify("MODEL", "", 9);
  nulSecond[20] = 0;  // arrives as NUL, X: the serial number is X
  nulSecond[21] = 'X';
  const Case cases[] = {
      {"blank serial", Identify("MODEL", "", 9), false},
      {"blank model", Identify("", "SER", 9), true},
      {"serial empty after the exchange", nulFirst, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(0, c.identify);
    model = serial = "unset";
    EXPECT_FALSE(HddGetNTSmartModel(0, model, serial, sectors));
    // The sector count is delivered even though the call answers false.
    EXPECT_EQ(sectors, 9);
    EXPECT_EQ(model != "unset", c.assigned);
  }
  Serve(0, nulSecond);
  EXPECT_TRUE(HddGetNTSmartModel(0, model, serial, sectors));
  EXPECT_EQ(serial, "X");
}

TEST_F(DriveIdentityTest, NoAnswerLeavesTheOutputsAlone) {
  Serve(0, Identify("M", "S", 5), 16);  // a reply of the header alone
  EXPECT_FALSE(HddGetNTSmartModel(0, model, serial, sectors));
  EXPECT_EQ(sectors, 0);

  // The short reply has set the count to 0, so the marker is restored before the cases that must
  // not touch it.
  sectors = -7;
  Serve(1, std::nullopt);  // the command is not passed through
  EXPECT_FALSE(HddGetNTSmartModel(1, model, serial, sectors));
  EXPECT_FALSE(HddGetNTSmartModel(9, model, serial, sectors));  // no such drive
  EXPECT_EQ(model, "unset");
  EXPECT_EQ(sectors, -7);
  EXPECT_EQ(fake.OpenHandles(), 0);
}

}  // namespace
}  // namespace salvorin::testing
