// A rescue with original names on a FAT16 card that mkfs.vfat made and mtools wrote
// (tests/fixtures/named_card.py): files are named once the scan is over, also when it was
// cancelled, and a rename that fails keeps the numbered file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "../RecordingHosts.h"
#include "TempDir.h"
#include "recovery/carving/CarvingScan.h"

namespace salvorin::testing {
namespace {

namespace fs = std::filesystem;

class NamedRescue : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the card is made by mkfs.vfat and mtools of the build machine";
#else
    // The script's error output goes to a file so that a skip or a failure can quote it.
    const std::string errors = dir / "errors";
    const std::string line = "python3 " + std::string(std::getenv("SALVORIN_FIXTURES")) +
                             "/named_card.py fat16 " + image + " 2>" + errors;
    const int status = std::system(line.c_str());
    // Exit code 77 is taken as the script being unable to run here and skips the test; other
    // nonzero codes fail it.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << ReadAll(errors);
    ASSERT_EQ(status, 0) << ReadAll(errors);
    // The photos' names by where their bytes begin.
    std::ifstream expected(image + ".expected");
    // Fields are split at tabs. A line with "entry", "file", "A.JPG" and "4096" in fields 0, 1, 3
    // and 5 gives photos[4096] = "A.JPG". A line too short for a field that is looked up throws.
    for (std::string line; std::getline(expected, line);) {
      std::vector<std::string> f;
      std::stringstream in(line);
      for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
      if (f.at(0) == "entry" && f.at(1) == "file" && f.at(3).find("ILLER") == std::string::npos &&
          (f.at(3).ends_with(".jpg") || f.at(3).ends_with(".JPG")) && f.at(3) != "SPLIT.JPG")
        photos[std::stoll(f.at(5))] = f.at(3);
    }
    // With few or no photos the later lookups would match little and prove nothing.
    ASSERT_GE(photos.size(), 10u);
#endif
  }

  // Sets the folder and the options only. What the host gathered in an earlier run stays, so a
  // test that runs twice must clear it.
  RecordingScanHost& Host(const std::string& folder) {
    fs::create_directories(dir / folder);
    host.imageFile = image;
    host.outputFolder = dir / folder;
    host.customOn = false;
    host.originalNames = true;
    return host;
  }

  // Must be declared before `image`, whose initialiser uses it.
  TempDir dir;
  const std::string image = dir / "fat16.img";
  std::map<std::int64_t, std::string> photos;
  RecordingScanHost host;
};

// Twelve refreshes of 256 sectors let the scan cover about 3072 sectors before it is cancelled.
TEST_F(NamedRescue, ACancelledRunNamesWhatItRescued) {
  // Past the photos, well before the card's end: refreshes come every 256 sectors.
  Host("out").onPump = [this] { host.cancel = host.pumps >= 12; };
  const recovery::ScanOutcome outcome = recovery::RunCarvingScan(host);
  ASSERT_EQ(outcome.status, recovery::OperationStatus::Cancelled);
  std::size_t named = 0;
  for (const recovery::RescuedFile& file : host.closed) {
    const auto photo = photos.find(file.sourceOffset);
    // Files that don't begin where a listed photo does are passed over, hence the minimum count
    // after the loop.
    if (photo == photos.end()) continue;
    EXPECT_TRUE(fs::exists(file.name)) << file.name;
    EXPECT_TRUE(file.name.ends_with(" " + photo->second)) << file.name;
    ASSERT_FALSE(file.entries.empty());
    EXPECT_EQ(file.entries.front().name, photo->second);
    EXPECT_TRUE(file.modified.has_value());
    ++named;
  }
  EXPECT_GE(named, 5u);
  // Shows that the scan really stopped early and didn't just report Cancelled after reading the
  // whole card.
  EXPECT_LT(outcome.bytesRead, static_cast<std::int64_t>(fs::file_size(image)));
}

TEST_F(NamedRescue, ARenameThatFailsKeepsTheNumberedFileAndSaysSo) {
  // The first run is left undisturbed to learn which names the files get. The second scans the
  // same card, so it should want the same ones.
  ASSERT_EQ(recovery::RunCarvingScan(Host("first")).status, recovery::OperationStatus::Finished);
  std::vector<std::string> named;
  for (const recovery::RescuedFile& file : host.closed)
    if (!file.entries.empty()) named.push_back(fs::path(file.name).filename());
  ASSERT_FALSE(named.empty());
  // Folders in the way of every new name.
  fs::create_directories(dir / "second");
  // A file can't be renamed onto an existing folder, so each of these makes one rename fail.
  for (const std::string& name : named) fs::create_directory(dir.path() / "second" / name);
  // Without this the loop below would also see the first run's files, whose names do contain a
  // space.
  host.closed.clear();
  host.messages.clear();
  ASSERT_EQ(recovery::RunCarvingScan(Host("second")).status, recovery::OperationStatus::Finished);
  for (const recovery::RescuedFile& file : host.closed) {
    EXPECT_TRUE(fs::is_regular_file(file.name)) << file.name;
    // A new name is the number, a space and the original name, so a name with no space was never
    // changed.
    EXPECT_TRUE(fs::path(file.name).filename().string().find(' ') == std::string::npos)
        << file.name << " kept its number alone";
  }
  // The failures are gathered into a single message with their count, not reported one by one.
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find(std::to_string(named.size()) +
                                       " files kept their numbered names"),
            std::string::npos)
      << host.messages[0].text;
  EXPECT_NE(host.messages[0].text.find("Error rename"), std::string::npos);
}

}  // namespace
}  // namespace salvorin::testing
