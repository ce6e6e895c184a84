// Clips whose recording was cut off (the media data cut short, the mdat size left at 0, no moov),
// repaired by the index of a whole clip of the same settings beside them on a made-up card, with
// the decoders as the command line and the window give them: the repaired clip decodes to the
// original's frames up to the cut, sound included.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MadeFiles.h"
#include "Noise.h"
#include "TempDir.h"
#include "recovery/checks/KindChecks.h"
#include "recovery/formats/SampleIndex.h"
#include "recovery/rebuild/ClipRepair.h"

namespace salvorin::testing {
namespace {

using recovery::rebuild::ReadAt;
using recovery::rebuild::ReferenceClip;
using recovery::rebuild::RepairedClip;

constexpr std::int64_t kCluster = 32768;

std::string Source(int seconds, const std::string& pattern) {
  return "ffmpeg -loglevel error -y -f lavfi -i " + pattern + "=size=640x360:rate=30:duration=" +
         std::to_string(seconds) + " -f lavfi -i sine=frequency=440:duration=" +
         std::to_string(seconds) + " -vf noise=alls=12:allf=t -pix_fmt yuv420p -b:v 2M -g 30 " +
         "-c:a aac -shortest ";
}

// The hashes of the decoded frames of one stream of `file`, in order.
std::vector<std::string> FrameHashes(const TempDir& dir, const std::string& file,
                                     const std::string& stream) {
  const std::string out = file + "." + stream + ".md5";
  // Without its edit list the sound keeps its first frame; without composition offsets the
  // pictures keep their order only if passed through as they come.
  EXPECT_EQ(RunMaker(dir, "ffmpeg -loglevel error -y -ignore_editlist 1 -i " + file + " -map 0:" +
                              stream + " -fps_mode passthrough -f framemd5 " + out),
            std::nullopt);
  std::vector<std::string> hashes;
  std::istringstream lines(ReadAll(out));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
  return hashes;
}

// How many of the first `count` pictures of `file` are key frames.
std::int64_t KeyFrames(const TempDir& dir, const std::string& file, std::int64_t count) {
  const std::string out = file + ".flags";
  EXPECT_EQ(RunMaker(dir, "ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 " +
                              file + " > " + out),
            std::nullopt);
  std::istringstream lines(ReadAll(out));
  std::int64_t keys = 0;
  std::string line;
  for (std::int64_t i = 0; i < count && std::getline(lines, line); ++i) keys += line[0] == 'K';
  return keys;
}

// The clip cut at `fraction` of its media data, its mdat size 0 and its moov gone.
std::string CutOff(const std::string& clip, double fraction) {
  const std::size_t mdat = clip.find("mdat") - 4;
  const std::size_t moov = clip.find("moov", mdat) - 4;
  const std::size_t body = mdat + 8;
  std::string cut = clip.substr(0, body + static_cast<std::size_t>((moov - body) * fraction));
  std::memset(cut.data() + mdat, 0, 4);
  return cut;
}

struct Case {
  const char* name;
  std::string codec;
};

class RepairedClips : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_MAKERS();
    if (!recovery::SampleJudgeOfClips()) GTEST_SKIP() << "this build has no FFmpeg";
  }
};

TEST_P(RepairedClips, DecodeToTheOriginalsFramesUpToTheCut) {
  TempDir dir;
  const std::string codec = GetParam().codec;
  for (const auto& [name, command] :
       {std::pair("reference.mp4", Source(2, "testsrc2") + codec),
        std::pair("original.mp4", Source(4, "testsrc") + codec)})
    ASSERT_EQ(RunMaker(dir, command + " " + (dir / name)), std::nullopt);
  const std::string reference = ReadAll(dir / "reference.mp4");
  const std::string original = ReadAll(dir / "original.mp4");

  for (const double fraction : {0.62, 0.78}) {
    SCOPED_TRACE(fraction);
    // The reference whole at cluster 2, the cut clip at cluster 100, noise around them.
    std::string card = Noise(static_cast<std::size_t>(400 * kCluster), 3);
    card.replace(2 * kCluster, reference.size(), reference);
    const std::string cut = CutOff(original, fraction);
    card.replace(100 * kCluster, cut.size(), cut);
    const ReadAt read = [&card](std::int64_t offset, std::span<std::uint8_t> into) {
      if (offset < 0 || offset + std::ssize(into) > std::ssize(card)) return false;
      std::memcpy(into.data(), card.data() + offset, into.size());
      return true;
    };
    const std::size_t moovAt = reference.find("moov") - 4;
    const std::string moov = reference.substr(moovAt);
    ReferenceClip lent{"7.mp4", {moov.begin(), moov.end()}, {}};
    lent.index = recovery::formats::ReadSampleIndex(lent.moov, 0).Value();

    const std::optional<RepairedClip> repaired = recovery::rebuild::RepairClip(
        100 * kCluster, {{kCluster, 0}, std::ssize(card), {}, {2 * kCluster, 100 * kCluster}},
        read, {lent}, recovery::SampleJudgeOfClips(), recovery::AudioSplitterOfClips());
    ASSERT_TRUE(repaired.has_value());
    EXPECT_GT(repaired->soundSamples, 0);
    std::string file(repaired->head.begin(), repaired->head.end());
    file += card.substr(static_cast<std::size_t>(repaired->media.offset),
                        static_cast<std::size_t>(repaired->media.size));
    file.append(repaired->moov.begin(), repaired->moov.end());
    WriteAll(dir / "repaired.mp4", file);

    for (const char* stream : {"v", "a"}) {
      SCOPED_TRACE(stream);
      const std::vector<std::string> got = FrameHashes(dir, dir / "repaired.mp4", stream);
      const std::vector<std::string> whole = FrameHashes(dir, dir / "original.mp4", stream);
      ASSERT_GT(got.size(), whole.size() / 2);
      ASSERT_LE(got.size(), whole.size());
      // The last pictures shown may wait for frames past the cut, shown before them.
      const std::size_t reordered = std::min<std::size_t>(got.size(), 3);
      const auto differ = std::mismatch(got.begin(), got.end() - reordered, whole.begin()).first;
      EXPECT_EQ(differ, got.end() - reordered)
          << "frame " << differ - got.begin() << " of " << got.size() << " is not the original's";
    }
    EXPECT_EQ(repaired->keyFrames, KeyFrames(dir, dir / "original.mp4", repaired->videoSamples))
        << "every key frame marked";
  }
}

INSTANTIATE_TEST_SUITE_P(Codings, RepairedClips,
                         ::testing::Values(Case{"h264", "-c:v libx264"},
                                           Case{"hevc", "-c:v libx265 -tag:v hvc1 "
                                                        "-x265-params log-level=none"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a clip of the same coding beside it, a cut clip is not repaired.
TEST(RepairedClips, NeedAReferenceOfTheSameCoding) {
  SKIP_WITHOUT_MAKERS();
  TempDir dir;
  ASSERT_EQ(RunMaker(dir, Source(2, "testsrc2") + "-c:v libx265 -tag:v hvc1 -x265-params "
                               "log-level=none " + (dir / "reference.mp4")),
            std::nullopt);
  ASSERT_EQ(RunMaker(dir, Source(3, "testsrc2") + "-c:v libx264 " + (dir / "original.mp4")),
            std::nullopt);
  const std::string reference = ReadAll(dir / "reference.mp4");
  const std::string cut = CutOff(ReadAll(dir / "original.mp4"), 0.5);
  const ReadAt read = [&cut](std::int64_t offset, std::span<std::uint8_t> into) {
    if (offset < 0 || offset + std::ssize(into) > std::ssize(cut)) return false;
    std::memcpy(into.data(), cut.data() + offset, into.size());
    return true;
  };
  const std::string moov = reference.substr(reference.find("moov") - 4);
  ReferenceClip lent{"7.mp4", {moov.begin(), moov.end()}, {}};
  lent.index = recovery::formats::ReadSampleIndex(lent.moov, 0).Value();
  EXPECT_FALSE(recovery::rebuild::RepairClip(0, {{kCluster, 0}, std::ssize(cut), {}, {0}}, read,
                                             {lent}, recovery::SampleJudgeOfClips(),
                                             recovery::AudioSplitterOfClips())
                   .has_value());
}

}  // namespace
}  // namespace salvorin::testing
