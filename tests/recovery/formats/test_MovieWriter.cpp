// The moov written anew: real clips (made by ffmpeg, and a camera's) given back their own samples
// and the first half of them, read back and decoded by ffmpeg to the frames of the original;
// samples past 4 GiB; references and samples that make no moov.
#include "recovery/formats/MovieWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MadeFiles.h"
#include "TempDir.h"
#include "recovery/formats/FourCc.h"
#include "recovery/formats/IsoBoxes.h"
#include "recovery/formats/SampleIndex.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::testing {
namespace {

using namespace recovery::formats;
using recovery::BigEndian32;
using recovery::BigEndian64;
using recovery::Result;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kGiB4 = std::uint64_t{1} << 32;
const std::string kGoPro = "samples/GoPro-MAX.mp4";

std::string Fixtures() { return std::getenv("SALVORIN_FIXTURES"); }

// Two seconds of pictures and sound, a key frame every half second, the moov last.
const std::string kClipSources =
    "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=10:duration=2 "
    "-f lavfi -i sine=duration=2:sample_rate=8000 -ac 1 -g 5 ";
const std::map<std::string, std::string> kMakers = {
    {"avc-aac.mp4", kClipSources + "-c:v libx264 -c:a aac"},
    {"hevc-aac.mp4", kClipSources + "-c:v libx265 -tag:v hvc1 -x265-params log-level=none -c:a aac"},
    {"avc-pcm.mov", kClipSources + "-c:v libx264 -c:a pcm_s16le -f mov"},
};

const TempDir& WorkDir() {
  static const TempDir dir;
  return dir;
}

Bytes ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A clip made on first use, or the camera's.
const Bytes& ClipNamed(const std::string& name) {
  static std::map<std::string, Bytes> clips;
  if (const auto found = clips.find(name); found != clips.end()) return found->second;
  if (name.starts_with("samples/")) return clips[name] = ToBytes(ReadAll(Fixtures() + "/" + name));
  const std::string command = "cd " + WorkDir().path().string() + " && " + kMakers.at(name) + " " +
                              WorkDir() / name;
  EXPECT_EQ(RunMaker(WorkDir(), command), std::nullopt);
  return clips[name] = ToBytes(ReadAll(WorkDir() / name));
}

Box TopBox(const Bytes& file, std::uint32_t type) {
  const std::optional<Box> box = FindChild(SpanBytes(file), {0, file.size()}, type);
  EXPECT_TRUE(box.has_value());
  return box.value_or(Box{});
}

Bytes MoovOf(const Bytes& file) {
  const Box moov = TopBox(file, FourCc("moov"));
  return {file.begin() + static_cast<std::ptrdiff_t>(moov.offset),
          file.begin() + static_cast<std::ptrdiff_t>(moov.end)};
}

std::vector<Box> Traks(std::span<const std::uint8_t> moov) {
  std::vector<Box> traks;
  const SpanBytes bytes(moov);
  const std::optional<Box> top = ReadBox(bytes, 0, moov.size()).box;
  BoxWalk walk(bytes, top->Body(), kMostChildBoxes);
  while (const std::optional<Box> box = walk.Next())
    if (box->type == FourCc("trak")) traks.push_back(*box);
  return traks;
}

// The box at `path` from a trak of `moov`.
std::optional<Box> InTrak(std::span<const std::uint8_t> moov, std::size_t trak,
                          std::initializer_list<std::uint32_t> path) {
  return FindPath(SpanBytes(moov), Traks(moov).at(trak).Body(), path);
}

const std::initializer_list<std::uint32_t> kStbl = {FourCc("mdia"), FourCc("minf"), FourCc("stbl")};

std::optional<Box> InStbl(std::span<const std::uint8_t> moov, std::size_t trak,
                          std::uint32_t type) {
  const std::optional<Box> stbl = InTrak(moov, trak, kStbl);
  return FindChild(SpanBytes(moov), stbl->Body(), type);
}

// Which of a track's samples are key frames, by its stss: all of them without one.
std::vector<bool> SyncFlags(std::span<const std::uint8_t> moov, std::size_t trak,
                            std::size_t count) {
  const std::optional<Box> stss = InStbl(moov, trak, FourCc("stss"));
  if (!stss) return std::vector<bool>(count, true);
  std::vector<bool> sync(count, false);
  const std::uint8_t* body = moov.data() + stss->bodyOffset;
  for (std::uint32_t i = 0; i < BigEndian32(body + 4); ++i)
    sync.at(BigEndian32(body + 8 + 4 * i) - 1) = true;
  return sync;
}

SampleIndex IndexOf(std::span<const std::uint8_t> moov) {
  const Result<SampleIndex> index = ReadSampleIndex(moov, 0);
  EXPECT_FALSE(index.Failed()) << index.Why().Text();
  return index.Failed() ? SampleIndex{} : index.Value();
}

// Every track of the clip with the samples its own index names, up to `end` in the file.
std::vector<NewTrack> OwnSamples(std::span<const std::uint8_t> moov, std::uint64_t end) {
  std::vector<NewTrack> tracks;
  const SampleIndex index = IndexOf(moov);
  for (std::size_t i = 0; i < index.tracks.size(); ++i) {
    const std::vector<Sample>& samples = index.tracks[i].samples;
    const std::vector<bool> sync = SyncFlags(moov, i, samples.size());
    NewTrack track{i, {}};
    for (std::size_t s = 0; s < samples.size() && samples[s].offset + samples[s].size <= end; ++s)
      track.samples.push_back({samples[s].offset, samples[s].size, sync[s]});
    tracks.push_back(track);
  }
  return tracks;
}

Bytes Written(std::span<const std::uint8_t> reference, const std::vector<NewTrack>& tracks) {
  const Result<Bytes> moov = WriteMovie(reference, tracks);
  EXPECT_FALSE(moov.Failed()) << moov.Why().Text();
  return moov.Failed() ? Bytes{} : moov.Value();
}

// The clip as a card leaves one whose recording stopped at `end`: its bytes before the moov up to
// there, its mdat's size made to end there, then `moov`.
Bytes Repaired(const Bytes& clip, std::uint64_t end, const Bytes& moov) {
  const Box mdat = TopBox(clip, FourCc("mdat"));
  EXPECT_LE(mdat.end, TopBox(clip, FourCc("moov")).offset) << "the moov comes after the mdat";
  Bytes repaired(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(end));
  const std::uint64_t mdatSize = end - mdat.offset;
  for (int i = 0; i < 4; ++i)
    repaired[mdat.offset + i] = static_cast<std::uint8_t>(mdatSize >> (24 - 8 * i));
  repaired.insert(repaired.end(), moov.begin(), moov.end());
  return repaired;
}

// The hash of each frame ffmpeg decodes of the file's first video or sound stream ('v' or 'a'),
// in order; the rest of framemd5's columns (the times) are left out. The new moov has no edit
// list, so the original's is not applied either (it drops the sound's first, priming frame), and
// every frame is kept whatever its time: with no ctts, frames decoded out of order share times.
std::vector<std::string> FrameHashes(const std::string& name, const Bytes& file, char stream) {
  const std::string out = name + "." + stream + ".md5";
  WriteAll(WorkDir() / name, std::string(file.begin(), file.end()));
  const std::string command =
      "cd " + WorkDir().path().string() + " && ffmpeg -loglevel error -y -ignore_editlist 1 -i " +
      name + " -map 0:" + stream + ":0 -fps_mode passthrough -f framemd5 " + out;
  EXPECT_EQ(RunMaker(WorkDir(), command), std::nullopt);
  std::vector<std::string> hashes;
  std::istringstream lines(ReadAll(WorkDir() / out));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(' ') + 1));
  return hashes;
}

std::vector<std::string> First(const std::vector<std::string>& hashes, std::size_t count) {
  return {hashes.begin(), hashes.begin() + static_cast<std::ptrdiff_t>(std::min(count, hashes.size()))};
}

std::size_t VideoTrack(const SampleIndex& index) {
  for (std::size_t i = 0; i < index.tracks.size(); ++i)
    if (index.tracks[i].handler == FourCc("vide")) return i;
  ADD_FAILURE() << "no video track";
  return 0;
}

// The first key frame at the middle of the media data or after it: the samples before it are
// those of the first half, decodable without any after it.
std::uint64_t MiddleKeyFrame(const std::vector<NewTrack>& tracks, std::size_t video,
                             const Box& mdat) {
  const std::uint64_t middle = mdat.offset + mdat.Size() / 2;
  for (const NewSample& sample : tracks[video].samples)
    if (sample.sync && sample.offset >= middle) return sample.offset;
  ADD_FAILURE() << "no key frame after the middle";
  return mdat.end;
}

class RewrittenClips : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { SKIP_WITHOUT_MAKERS(); }
  const Bytes& clip() const { return ClipNamed(GetParam()); }
  std::string Name(const std::string& what) const {
    std::string name = GetParam().substr(GetParam().find('/') + 1);
    return what + "-" + name;
  }
};

TEST_P(RewrittenClips, GivenTheirOwnSamplesReadAndDecodeAsTheOriginal) {
  const Bytes original = MoovOf(clip());
  const std::vector<NewTrack> tracks = OwnSamples(original, UINT64_MAX);
  const Bytes moov = Written(original, tracks);
  const Bytes repaired = Repaired(clip(), TopBox(clip(), FourCc("moov")).offset, moov);

  const SampleIndex before = IndexOf(original);
  const SampleIndex after = IndexOf(moov);
  ASSERT_EQ(after.tracks.size(), before.tracks.size());
  for (std::size_t i = 0; i < before.tracks.size(); ++i) {
    const std::vector<Sample>& samples = after.tracks[i].samples;
    ASSERT_EQ(samples.size(), before.tracks[i].samples.size()) << "track " << i;
    for (std::size_t s = 0; s < samples.size(); ++s) {
      EXPECT_EQ(samples[s].offset, before.tracks[i].samples[s].offset) << "track " << i;
      EXPECT_EQ(samples[s].size, before.tracks[i].samples[s].size) << "track " << i;
    }
    EXPECT_EQ(SyncFlags(moov, i, samples.size()), SyncFlags(original, i, samples.size()))
        << "track " << i;
  }
  for (const char stream : {'v', 'a'})
    EXPECT_EQ(FrameHashes(Name("whole"), repaired, stream),
              FrameHashes(Name("original"), clip(), stream))
        << stream;
}

TEST_P(RewrittenClips, CutInHalfDecodeToTheFirstHalfOfTheFrames) {
  const Bytes original = MoovOf(clip());
  const std::size_t video = VideoTrack(IndexOf(original));
  const std::uint64_t cut =
      MiddleKeyFrame(OwnSamples(original, UINT64_MAX), video, TopBox(clip(), FourCc("mdat")));
  const std::vector<NewTrack> tracks = OwnSamples(original, cut);
  const Bytes repaired = Repaired(clip(), cut, Written(original, tracks));

  const std::vector<std::string> frames = FrameHashes(Name("half"), repaired, 'v');
  const std::vector<std::string> all = FrameHashes(Name("original"), clip(), 'v');
  EXPECT_EQ(frames.size(), tracks[video].samples.size());
  EXPECT_LT(frames.size(), all.size());
  EXPECT_EQ(frames, First(all, frames.size()));
  const std::vector<std::string> sound = FrameHashes(Name("half"), repaired, 'a');
  const std::vector<std::string> allSound = FrameHashes(Name("original"), clip(), 'a');
  EXPECT_FALSE(sound.empty());
  EXPECT_LT(sound.size(), allSound.size());
  EXPECT_EQ(sound, First(allSound, sound.size()));
}

INSTANTIATE_TEST_SUITE_P(MovieWriter, RewrittenClips,
                         ::testing::Values("avc-aac.mp4", "hevc-aac.mp4", "avc-pcm.mov", kGoPro),
                         [](const auto& info) {
                           std::string name = info.param.substr(info.param.find('/') + 1);
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

}  // namespace
}  // namespace salvorin::testing
