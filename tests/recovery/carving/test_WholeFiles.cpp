// Whole-files mode: photos and clips end where their structure ends. The photos are cjpeg's, the
// Motion-JPEG clip ffmpeg's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "RecordingHosts.h"
#include "MadeFiles.h"
#include "TempDir.h"
#include "MadePictures.h"
#include "kinds/KindTesting.h"
#include "recovery/carving/CarvingScan.h"
#include "recovery/kinds/FileEnds.h"
#include "platform/Platform.h"
#include "recovery/kinds/KindTable.h"

namespace salvorin::testing {
namespace {

namespace fs = std::filesystem;
using recovery::FileEndFinder;
using Verdict = FileEndFinder::Verdict;
namespace kind_tests = recovery::kinds::kind_tests;

constexpr std::size_t kSector = 512;

std::string Fixtures() { return std::getenv("SALVORIN_FIXTURES"); }

void RunCommand(const TempDir& dir, const std::string& command) {
  ASSERT_EQ(RunMaker(dir, command), std::nullopt);
}

std::string Jpeg(const TempDir& dir, int width, int height, const std::string& options) {
  return NoisyJpeg(dir, "picture", width, height, static_cast<unsigned>(width * 7 + height), options);
}

// An Exif APP1 segment carrying a thumbnail, a JPEG with its own SOI and EOI, put after the SOI.
std::string WithExifThumbnail(const std::string& jpeg, const std::string& thumbnail) {
  const std::string payload = std::string("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20) + thumbnail;
  const std::size_t length = payload.size() + 2;
  const std::string app1 = std::string("\xFF\xE1") + static_cast<char>(length >> 8) +
                           static_cast<char>(length & 0xFF) + payload;
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// Feeds `bytes` a sector at a time, as the scan does: where the finder stops, and how.
kind_tests::Outcome FeedBySectors(const char* kind, const std::string& bytes,
                                  std::int64_t room = -1) {
  return kind_tests::FeedInPieces(*recovery::FindKind(kind), {bytes.begin(), bytes.end()}, kSector,
                                  room);
}

// What follows a photo on a card: another photo's start and a stray EOI.
const std::string kAfter = std::string("\xFF\xD9\xFF\xD8\xFF\xE0", 6) + std::string(2000, 'x');

TEST(FileEnds, JpegEndsAfterTheEoiOfItsPrimaryImage) {
  SKIP_WITHOUT_MAKERS();
  TempDir dir;
  const std::string thumbnail = Jpeg(dir, 32, 24, "");
  const struct {
    const char* name;
    std::string jpeg;
  } cases[] = {
      {"baseline", Jpeg(dir, 160, 120, "")},
      {"progressive", Jpeg(dir, 160, 120, "-progressive")},
      {"restart markers", Jpeg(dir, 160, 120, "-restart 1")},
      {"exif thumbnail", WithExifThumbnail(Jpeg(dir, 160, 120, ""), thumbnail)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FeedBySectors("jpeg", c.jpeg + kAfter),
              (kind_tests::Outcome{Verdict::Ended, c.jpeg.size()}));
  }
}

TEST(FileEnds, JpegWhoseStructureBreaksIsBroken) {
  SKIP_WITHOUT_MAKERS();
  TempDir dir;
  const std::string jpeg = Jpeg(dir, 64, 48, "");
  std::string reservedMarker = jpeg;
  reservedMarker[reservedMarker.find("\xFF\xDB")+ 1] = '\x05';
  std::string noSoi = jpeg;
  noSoi[1] = '\x00';
  for (const std::string& broken : {reservedMarker, noSoi}) {
    EXPECT_EQ(FeedBySectors("jpeg", broken + kAfter).verdict, Verdict::Broken);
  }
}

std::string Riff(const char* form, std::size_t payload) {
  std::string chunk = "RIFF";
  for (int shift = 0; shift < 32; shift += 8)
    chunk += static_cast<char>(((payload + 4) >> shift) & 0xFF);
  return chunk + form + std::string(payload, 'v');
}

TEST(FileEnds, AviEndsAfterItsRiffAndTheAvixChunksThatFollow) {
  const std::string avi = Riff("AVI ", 3000) + Riff("AVIX", 1500) + Riff("AVIX", 700);
  const std::string after = Riff("WAVE", 100) + std::string(1000, 'z');
  const struct {
    const char* name;
    std::string bytes;
    std::int64_t room;
    Verdict verdict;
    std::size_t used;
  } cases[] = {
      {"with AVIX chunks", avi + after, -1, Verdict::Ended, avi.size()},
      {"alone", Riff("AVI ", 3000) + after, -1, Verdict::Ended, 3012},
      {"larger than the source", avi, 3011, Verdict::Broken, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FeedBySectors("avi", c.bytes, c.room), (kind_tests::Outcome{c.verdict, c.used}));
  }
}

class WholeFilesScan : public ::testing::Test {
 protected:
  void SetUp() override {
    host.imageFile = (dir.path() / "card.img").string();
    host.outputFolder = (dir.path() / "out").string();
    fs::create_directory(host.outputFolder);
  }

  std::string Output(const std::string& name) { return ReadAll(fs::path(host.outputFolder) / name); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(host.outputFolder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  RecordingScanHost host;
};

// A clip one of whose frames starts on a sector boundary: by default that frame ends the clip;
// whole, the clip comes back entire and the frame as a photo of its own.
TEST_F(WholeFilesScan, MotionJpegClipComesBackWholeBesideItsAlignedFrame) {
  SKIP_WITHOUT_MAKERS();
  const fs::path clipFile = dir.path() / "clip.avi";
  const std::string listing = (dir.path() / "frames.txt").string();
  RunCommand(dir, Fixtures() + "/mjpeg_clip.py " + clipFile.string() + " > " + listing);
  std::ifstream frames(listing);
  std::size_t frameOffset = 0, frameLength = 0;
  frames >> frameOffset >> frameLength;
  const std::string clip = ReadAll(clipFile);
  std::string card(16 * kSector, '\0');
  card += clip;
  card.resize((card.size() + kSector - 1) / kSector * kSector + 32 * kSector, '\0');
  WriteAll(host.imageFile, card);

  ASSERT_EQ(recovery::RunCarvingScan(host).status, recovery::OperationStatus::Finished);
  EXPECT_LT(Output("1.avi").size(), frameOffset + kSector);

  for (const std::string& name : Names()) fs::remove(fs::path(host.outputFolder) / name);
  host.wholeFiles = true;
  host.closed.clear();
  const recovery::ScanOutcome outcome = recovery::RunCarvingScan(host);

  EXPECT_EQ(outcome.status, recovery::OperationStatus::Finished);
  EXPECT_TRUE(Output("1.avi") == clip);
  EXPECT_TRUE(Output("2.jpg") == clip.substr(frameOffset, frameLength));
  ASSERT_GE(host.closed.size(), 2u);
  // the frame ends first, named with the system's own separator
  EXPECT_EQ(host.closed[0].name, (fs::path(host.outputFolder) / "2.jpg").string());
  EXPECT_EQ(host.closed[0].sourceOffset, static_cast<std::int64_t>(16 * kSector + frameOffset));
}

// A photo written later into the freed clusters of a deleted clip: the photo comes back whole as
// its own file, and the clip, whose declared size runs on past it, comes back with it inside.
TEST_F(WholeFilesScan, PhotoOverADeletedClipIsRescued) {
  SKIP_WITHOUT_MAKERS();
  const std::string photo = Jpeg(dir, 200, 150, "");
  std::string clip = Riff("AVI ", 64 * kSector - 12);
  clip.replace(20 * kSector, photo.size(), photo);
  std::string card(8 * kSector, '\0');
  card += clip + std::string(8 * kSector, '\0');
  WriteAll(host.imageFile, card);
  host.wholeFiles = true;

  ASSERT_EQ(recovery::RunCarvingScan(host).status, recovery::OperationStatus::Finished);

  EXPECT_EQ(Names(), (std::vector<std::string>{"0", "1.avi", "2.jpg"}));
  EXPECT_TRUE(Output("1.avi") == clip);
  EXPECT_TRUE(Output("2.jpg") == photo);
}

// A photo larger than its budget is cut there by default; as a whole file it runs to its EOI while
// its structure holds, and is cut at its budget once the structure breaks.
TEST_F(WholeFilesScan, PhotoOverItsBudgetIsCutOnlyWhenItsStructureIsLost) {
  SKIP_WITHOUT_MAKERS();
  const std::string photo = Jpeg(dir, 1024, 768, "-quality 100");
  ASSERT_GT(photo.size(), 2001 * kSector);
  std::string broken = photo;
  broken[broken.find("\xFF\xDA") + 1] = '\x05';  // a reserved marker where the scan begins
  const struct {
    const char* name;
    std::string bytes;
    bool wholeFiles;
    std::size_t kept;
  } cases[] = {
      {"default mode", photo, false, 2001 * kSector},
      {"whole files", photo, true, photo.size()},
      {"whole files, structure lost", broken, true, 2001 * kSector},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host.outputFolder);
    fs::create_directories(host.outputFolder);
    WriteAll(host.imageFile, c.bytes + std::string(kSector, '\0'));
    host.wholeFiles = c.wholeFiles;
    host.jpegBudget = 1;

    ASSERT_EQ(recovery::RunCarvingScan(host).status, recovery::OperationStatus::Finished);

    EXPECT_TRUE(Output("1.jpg") == c.bytes.substr(0, c.kept));
  }
}

// A photo split around random data on a card of 4 KiB clusters: by default it runs on through the
// data; as a whole file it is rebuilt from its two pieces after the scan.
TEST_F(WholeFilesScan, PhotoSplitAroundRandomDataIsRebuiltFromItsPieces) {
  SKIP_WITHOUT_MAKERS();
  constexpr std::int64_t kCluster = 4096;
  const std::string photo = Photo(dir, 1, 480, 360);
  const std::int64_t firstPiece = 4 * kCluster;
  ASSERT_GT(static_cast<std::int64_t>(photo.size()), firstPiece + kCluster);
  std::mt19937 random(5);
  std::string gap(3 * kCluster, '\0');
  for (char& c : gap) c = static_cast<char>(random());
  // The photo's first sector on a cluster that an 8 KiB cluster could not start.
  const std::int64_t start = 3 * kCluster;
  const std::int64_t secondPiece = start + firstPiece + static_cast<std::int64_t>(gap.size());
  std::string card(static_cast<std::size_t>(start), '\0');
  card += photo.substr(0, firstPiece) + gap + photo.substr(firstPiece);
  card.resize((card.size() + kCluster - 1) / kCluster * kCluster + 4 * kCluster, '\0');
  WriteAll(host.imageFile, card);

  ASSERT_EQ(recovery::RunCarvingScan(host).status, recovery::OperationStatus::Finished);
  EXPECT_TRUE(Output("1.jpg") == card.substr(static_cast<std::size_t>(start)));
  ASSERT_EQ(host.closed.size(), 1u);
  EXPECT_TRUE(host.closed[0].pieces.empty());

  // The rebuilt photo cannot be written beside the cut one: the cut one stays, and is told.
  const std::string cut = Output("1.jpg");
  host.wholeFiles = true;
  host.closed.clear();
  fs::create_directory(host.outputFolder + "/1.jpg.rebuilt");
  EXPECT_EQ(recovery::RunCarvingScan(host).status, recovery::OperationStatus::Failed);
  EXPECT_TRUE(Output("1.jpg") == cut);
  ASSERT_EQ(host.closed.size(), 1u);
  EXPECT_EQ(host.closed[0].size, static_cast<std::int64_t>(cut.size()));
  EXPECT_TRUE(host.closed[0].pieces.empty());
  fs::remove(host.outputFolder + "/1.jpg.rebuilt");

  host.closed.clear();
  ASSERT_EQ(recovery::RunCarvingScan(host).status, recovery::OperationStatus::Finished);

  EXPECT_TRUE(Output("1.jpg") == photo);
  EXPECT_FALSE(fs::exists(host.outputFolder + "/1.jpg.rebuilt"));
  ASSERT_EQ(host.closed.size(), 1u);
  const recovery::RescuedFile& rebuilt = host.closed[0];
  EXPECT_EQ(rebuilt.size, static_cast<std::int64_t>(photo.size()));
  EXPECT_EQ(rebuilt.sourceOffset, start);
  EXPECT_EQ(rebuilt.pieces,
            (std::vector<recovery::SourceRun>{
                {start, firstPiece},
                {secondPiece, static_cast<std::int64_t>(photo.size()) - firstPiece}}));
}

// Camera files that each start in the last sectors before the reader's 1 MiB chunk ends: every
// kind is shown the bytes after the chunk however late the next chunk is read, so a card read
// slowly gives the same files, names and bytes as one read at once.
TEST_F(WholeFilesScan, SameFilesWhenTheNextChunkIsReadLate) {
  const char* samples[] = {"Nikon.nef", "CanonRaw.cr2", "DNG.dng", "CanonRaw.cr3", "FujiFilm.raf",
                           "QuickTime.heic", "QuickTime.mov", "PNG.png", "RIFF.wav"};
  constexpr std::int64_t kMiB = 1 << 20;
  std::string card;
  std::vector<std::string> expected;  // each sample's extension
  for (std::size_t i = 0; i < std::size(samples); ++i) {
    const std::int64_t boundary = static_cast<std::int64_t>(i + 1) * kMiB;
    card.resize(static_cast<std::size_t>(boundary - static_cast<std::int64_t>(1 + i % 3) * 512),
                '\0');
    card += ReadAll(Fixtures() + "/samples/" + samples[i]);
    expected.push_back(fs::path(samples[i]).extension().string());
  }
  card.resize(static_cast<std::size_t>((std::size(samples) + 1) * kMiB), '\0');
  WriteAll(host.imageFile, card);
  host.kinds = "all";
  host.wholeFiles = true;
  const auto rescue = [this] {
    for (const auto& entry : fs::directory_iterator(host.outputFolder)) fs::remove(entry.path());
    EXPECT_EQ(recovery::RunCarvingScan(host).status, recovery::OperationStatus::Finished);
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : Names()) files.emplace_back(name, Output(name));
    return files;
  };

  const auto atOnce = rescue();
  FakePlatform slow;
  for (std::size_t i = 1; i <= std::size(samples); ++i)
    slow.DelayReadsAt(host.imageFile, static_cast<std::int64_t>(i) * kMiB);
  platform::ScopedPlatform scope(slow);
  const auto late = rescue();

  EXPECT_TRUE(atOnce == late) << "the files differ when the reading lags";
  std::vector<std::string> extensions;
  for (const auto& file : atOnce) extensions.push_back(fs::path(file.first).extension().string());
  for (const std::string& extension : expected)
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), extension), extensions.end())
        << "no " << extension;
}

}  // namespace
}  // namespace salvorin::testing
