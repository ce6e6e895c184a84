// A real card: FAT32 made by mkfs.vfat, photos by cjpeg (JFIF and Exif), clips by ffmpeg, half
// of them deleted. Every original, deleted or not, must come back at the start of exactly one
// rescued file of its kind, and as exactly one whole file in whole-files mode; the card must not
// change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MadeFiles.h"
#include "RecordingHosts.h"
#include "TempDir.h"
#include "recovery/carving/CarvingScan.h"

namespace salvorin::testing {
namespace {

namespace fs = std::filesystem;

struct Original {
  std::string name, kind, state;
};

std::vector<Original> ReadManifest(const fs::path& manifest) {
  std::vector<Original> originals;
  std::ifstream in(manifest);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string sector, size, hash;
    Original original;
    std::getline(fields, sector, '\t');
    std::getline(fields, original.name, '\t');
    std::getline(fields, original.kind, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, original.state, '\t');
    originals.push_back(original);
  }
  return originals;
}

std::string ExtensionOf(const std::string& kind) { return kind == "avi" ? ".avi" : ".jpg"; }

// The card comes from the build machine's fixture script (MadeFiles.h).
void MakeCard(const TempDir& dir, fs::path* card) {
  *card = dir.path() / "card.img";
  const std::string command = std::string(std::getenv("SALVORIN_FIXTURES")) +
                              "/make_card_image.sh " + card->string() +
                              " 40 --photos 12 --clips 2 --photo-kib 20-200 --clip-kib 100-300";
  ASSERT_EQ(RunMaker(dir, command), std::nullopt);
}

TEST(CardImage, EveryOriginalStartsExactlyOneRescuedFileAndTheCardIsUnchanged) {
  SKIP_WITHOUT_MAKERS();
  TempDir dir;
  fs::path card;
  ASSERT_NO_FATAL_FAILURE(MakeCard(dir, &card));
  const std::vector<Original> originals = ReadManifest(card.string() + ".manifest");
  ASSERT_EQ(originals.size(), 14u);
  const std::string before = ReadAll(card);

  RecordingScanHost host;
  host.imageFile = card.string();
  host.outputFolder = (dir.path() / "rescued").string();
  fs::create_directory(host.outputFolder);
  const recovery::ScanOutcome outcome = recovery::RunCarvingScan(host);

  EXPECT_EQ(outcome.status, recovery::ScanOutcome::Status::Finished);
  EXPECT_EQ(outcome.Started("jpeg"), 12);
  EXPECT_EQ(outcome.Started("avi"), 2);
  std::vector<std::string> rescued;
  for (const auto& entry : fs::directory_iterator(host.outputFolder))
    if (entry.path().filename() != "0") rescued.push_back(entry.path().string());
  for (const Original& original : originals) {
    SCOPED_TRACE(original.name + " (" + original.state + ")");
    const std::string bytes = ReadAll(card.string() + ".originals/" + original.name);
    int starts = 0;
    for (const std::string& file : rescued)
      if (fs::path(file).extension() == ExtensionOf(original.kind) &&
          ReadAll(file).compare(0, bytes.size(), bytes) == 0)
        ++starts;
    EXPECT_EQ(starts, 1);
  }
  EXPECT_TRUE(ReadAll(card) == before);

  // Whole, every original comes back as one rescued file, byte for byte.
  host.outputFolder = (dir.path() / "whole").string();
  fs::create_directory(host.outputFolder);
  host.wholeFiles = true;
  ASSERT_EQ(recovery::RunCarvingScan(host).status, recovery::ScanOutcome::Status::Finished);
  std::vector<std::string> whole;
  for (const auto& entry : fs::directory_iterator(host.outputFolder))
    whole.push_back(ReadAll(entry.path()));
  for (const Original& original : originals) {
    SCOPED_TRACE(original.name + " whole");
    const std::string bytes = ReadAll(card.string() + ".originals/" + original.name);
    EXPECT_EQ(std::count(whole.begin(), whole.end(), bytes), 1);
  }
}

}  // namespace
}  // namespace salvorin::testing
