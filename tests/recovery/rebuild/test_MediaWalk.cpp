// The walk of a cut-off clip's media data into video units: clips made by ffmpeg (H.264 and HEVC
// with AAC, H.264 with B-frames, H.264 with PCM in a MOV) and the action camera's own (H.264, AAC,
// timecode, telemetry), their own index the truth; the same clips cut short, spoiled over a
// cluster, and with a sound chunk that opens like a NAL length; and hand-made hostile bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "MadeFiles.h"
#include "Noise.h"
#include "TempDir.h"
#include "recovery/formats/FourCc.h"
#include "recovery/formats/IsoBoxes.h"
#include "recovery/rebuild/MediaWalk.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::rebuild {

std::ostream& operator<<(std::ostream& out, const VideoUnit& unit) {
  return out << "{" << unit.offset << ", " << unit.size << (unit.key ? ", key}" : "}");
}
std::ostream& operator<<(std::ostream& out, const ByteRun& run) {
  return out << "{" << run.offset << ", " << run.size << "}";
}

}  // namespace salvorin::recovery::rebuild

namespace salvorin::testing {
namespace {

using namespace recovery::rebuild;
using recovery::formats::Box;
using recovery::formats::FourCc;
using recovery::formats::SampleCoding;
using recovery::formats::SpanBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kCluster = 8192;

const std::string kSources =
    "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -f lavfi "
    "-i sine=frequency=440:duration=2 -b:v 600k -g 30 -shortest ";

// How each clip is made, into OUT; the camera's is taken as it is.
const std::map<std::string, std::string> kMakers = {
    {"h264-aac.mp4", kSources + "-c:a aac -c:v libx264 -bf 0 OUT"},
    {"hevc-aac.mp4",
     kSources + "-c:a aac -c:v libx265 -tag:v hvc1 -x265-params log-level=none OUT"},
    {"h264-bframes.mp4", kSources + "-c:a aac -c:v libx264 -bf 3 OUT"},
    {"h264-pcm.mov", kSources + "-c:a pcm_s16le -c:v libx264 OUT"},
};

// A clip and what its own index says of its media data.
struct Clip {
  Bytes file;
  std::uint64_t begin = 0;  // the mdat's body
  std::uint64_t end = 0;
  SampleCoding coding = SampleCoding::Other;
  int nalLengthSize = 0;
  std::vector<VideoUnit> video;  // with the key flags of its stss
  std::vector<ByteRun> others;   // the other tracks' samples, in file order
};

Bytes ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

// The sample numbers (from 1) of the trak's stss; none when every sample is key.
std::optional<std::vector<std::uint32_t>> SyncSamples(const SpanBytes& bytes, const Box& trak,
                                                      const Bytes& file) {
  const auto stss = recovery::formats::FindPath(
      bytes, trak.Body(), {FourCc("mdia"), FourCc("minf"), FourCc("stbl"), FourCc("stss")});
  if (!stss) return std::nullopt;
  const std::uint8_t* body = file.data() + stss->bodyOffset;
  std::vector<std::uint32_t> numbers(recovery::BigEndian32(body + 4));
  for (std::size_t i = 0; i < numbers.size(); ++i)
    numbers[i] = recovery::BigEndian32(body + 8 + 4 * i);
  return numbers;
}

Clip ReadClip(Bytes file) {
  Clip clip{.file = std::move(file)};
  const SpanBytes bytes(clip.file);
  const std::uint64_t size = clip.file.size();
  const auto moov = recovery::formats::FindChild(bytes, {0, size}, FourCc("moov"));
  const auto mdat = recovery::formats::FindChild(bytes, {0, size}, FourCc("mdat"));
  EXPECT_TRUE(moov && mdat);
  if (!moov || !mdat) return clip;
  clip.begin = mdat->bodyOffset;
  clip.end = mdat->end;
  const auto index = recovery::formats::ReadSampleIndex(
      std::span(clip.file).subspan(moov->offset, moov->Size()), size);
  EXPECT_FALSE(index.Failed());
  if (index.Failed()) return clip;
  recovery::formats::BoxWalk traks(bytes, moov->Body(), recovery::formats::kMostChildBoxes);
  for (const auto& track : index.Value().tracks) {
    std::optional<Box> trak;
    while ((trak = traks.Next()) && trak->type != FourCc("trak")) {
    }
    const bool video = clip.video.empty() &&
                       (track.coding == SampleCoding::Avc || track.coding == SampleCoding::Hevc);
    if (!video) {
      for (const auto& sample : track.samples) clip.others.push_back({sample.offset, sample.size});
      continue;
    }
    clip.coding = track.coding;
    clip.nalLengthSize = track.nalLengthSize;
    const auto sync = SyncSamples(bytes, *trak, clip.file);
    for (std::size_t i = 0; i < track.samples.size(); ++i) {
      const bool key = !sync || std::ranges::count(*sync, static_cast<std::uint32_t>(i + 1)) > 0;
      clip.video.push_back({track.samples[i].offset, track.samples[i].size, key});
    }
  }
  std::ranges::sort(clip.others, {}, &ByteRun::offset);
  return clip;
}

// The clip, made on first use.
const Clip& ClipNamed(const std::string& name) {
  static const TempDir dir;
  static std::map<std::string, Clip> clips;
  if (const auto found = clips.find(name); found != clips.end()) return found->second;
  if (name == "camera")
    return clips[name] = ReadClip(ToBytes(
               ReadAll(std::string(std::getenv("SALVORIN_FIXTURES")) + "/samples/GoPro-MAX.mp4")));
  std::string command = kMakers.at(name);
  command.replace(command.find("OUT"), 3, dir / name);
  EXPECT_EQ(RunMaker(dir, command), std::nullopt) << command;
  return clips[name] = ReadClip(ToBytes(ReadAll(dir / name)));
}

ReadAt ReaderOf(const Bytes& file) {
  return [&file](std::int64_t offset, std::span<std::uint8_t> into) {
    if (offset < 0 || offset > std::ssize(file) || std::ssize(file) - offset < std::ssize(into))
      return false;
    std::memcpy(into.data(), file.data() + offset, into.size());
    return true;
  };
}

WalkedMedia Walk(const Bytes& file, const Clip& clip, std::uint64_t end) {
  return WalkVideo(ReaderOf(file), clip.begin, end, clip.coding, clip.nalLengthSize, kCluster);
}

std::uint64_t EndOf(const VideoUnit& unit) { return unit.offset + unit.size; }

// The other tracks' samples from `begin` up to `end`, those that touch made one run.
std::vector<ByteRun> OthersWithin(const Clip& clip, std::uint64_t end) {
  std::vector<ByteRun> runs;
  for (const ByteRun& sample : clip.others) {
    if (sample.offset < clip.begin || sample.offset + sample.size > end) continue;
    if (!runs.empty() && runs.back().offset + runs.back().size == sample.offset)
      runs.back().size += sample.size;
    else
      runs.push_back(sample);
  }
  return runs;
}

// Whatever the bytes, the units and the runs between them fill [begin, walked.end) in order.
void ExpectTiled(const WalkedMedia& walked, std::uint64_t begin) {
  std::vector<ByteRun> pieces(walked.between);
  for (const VideoUnit& unit : walked.video) pieces.push_back({unit.offset, unit.size});
  std::ranges::sort(pieces, {}, &ByteRun::offset);
  std::uint64_t at = begin;
  for (const ByteRun& piece : pieces) {
    EXPECT_EQ(piece.offset, at) << "a hole or an overlap";
    at = piece.offset + piece.size;
  }
  EXPECT_EQ(at, walked.end);
}

class MediaWalkTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { SKIP_WITHOUT_MAKERS(); }
  const Clip& clip() const { return ClipNamed(GetParam()); }
};

TEST_P(MediaWalkTest, WholeMediaDataGivesEveryVideoSampleAndTheOtherTracksBetween) {
  const Clip& c = clip();
  ASSERT_FALSE(c.video.empty());
  const WalkedMedia walked = Walk(c.file, c, c.end);
  EXPECT_EQ(walked.video, c.video);
  EXPECT_EQ(walked.between, OthersWithin(c, EndOf(c.video.back())));
  EXPECT_EQ(walked.end, EndOf(c.video.back()));
}

// Cut at 60%: every sample whole before the cut, none after, the walk ending after the last.
TEST_P(MediaWalkTest, CutShortGivesTheSamplesBeforeTheCut) {
  const Clip& c = clip();
  const std::uint64_t cut = c.begin + (c.end - c.begin) * 6 / 10;
  std::vector<VideoUnit> before;
  std::ranges::copy_if(c.video, std::back_inserter(before),
                       [&](const VideoUnit& unit) { return EndOf(unit) <= cut; });
  ASSERT_FALSE(before.empty());
  const WalkedMedia walked = Walk(c.file, c, cut);
  EXPECT_EQ(walked.video, before);
  EXPECT_EQ(walked.between, OthersWithin(c, EndOf(before.back())));
  EXPECT_EQ(walked.end, EndOf(before.back()));
}

// Other files' clusters after the media data, taken as the clip's: no unit among them.
TEST_P(MediaWalkTest, NoiseAfterTheMediaDataIsNoVideo) {
  const Clip& c = clip();
  Bytes file(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(c.end));
  static const Bytes noise = Noise<Bytes>(8 << 20, 11);
  file.insert(file.end(), noise.begin(), noise.end());
  const WalkedMedia walked = Walk(file, c, file.size());
  EXPECT_EQ(walked.video, c.video);
  EXPECT_EQ(walked.end, EndOf(c.video.back()));
}

// A cluster spoiled at a third of the media data: the walk steps over it and loses no sample
// outside it; a sample that reaches into it may be kept, as it is.
TEST_P(MediaWalkTest, SpoiledClusterLosesOnlyTheSamplesInIt) {
  const Clip& c = clip();
  const std::uint64_t spoiled = (c.begin + (c.end - c.begin) / 3) / kCluster * kCluster;
  for (const bool zeros : {false, true}) {
    SCOPED_TRACE(zeros ? "zeros" : "random bytes");
    Bytes file = c.file;
    const Bytes noise = zeros ? Bytes(kCluster, 0) : Noise<Bytes>(kCluster, 7);
    std::ranges::copy(noise, file.begin() + static_cast<std::ptrdiff_t>(spoiled));
    const WalkedMedia walked = Walk(file, c, c.end);
    for (const VideoUnit& unit : c.video) {
      const bool outside = EndOf(unit) <= spoiled || unit.offset >= spoiled + kCluster;
      if (outside) {
        EXPECT_EQ(std::ranges::count(walked.video, unit), 1) << unit << " lost";
      }
    }
    for (const VideoUnit& unit : walked.video)
      EXPECT_EQ(std::ranges::count(c.video, unit), 1) << unit << " is no sample";
    ExpectTiled(walked, c.begin);
    EXPECT_EQ(walked.end, EndOf(c.video.back()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, MediaWalkTest,
    ::testing::Values("h264-aac.mp4", "hevc-aac.mp4", "h264-bframes.mp4", "h264-pcm.mov", "camera"),
    [](const ::testing::TestParamInfo<std::string>& info) {
      std::string name = info.param;
      std::ranges::replace_if(
          name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name;
    });

// A sound chunk between two frames that opens with a NAL length and a slice header beginning a
// picture, its length reaching past the next frame: the frame after it is still the next unit.
TEST(MediaWalk, SoundChunkThatOpensLikeAFrameIsNoFrame) {
  SKIP_WITHOUT_MAKERS();
  for (const char* name : {"h264-aac.mp4", "hevc-aac.mp4"}) {
    SCOPED_TRACE(name);
    const Clip& c = ClipNamed(name);
    const std::vector<ByteRun> sounds = OthersWithin(c, EndOf(c.video.back()));
    const auto chunk = std::ranges::find_if(sounds, [&](const ByteRun& run) {
      return run.offset > (c.begin + c.end) / 2 && run.size >= 8;
    });
    ASSERT_NE(chunk, sounds.end());
    const auto next = std::ranges::find_if(
        c.video, [&](const VideoUnit& unit) { return unit.offset == chunk->offset + chunk->size; });
    ASSERT_NE(next, c.video.end());
    Bytes file = c.file;
    const std::uint32_t length = static_cast<std::uint32_t>(EndOf(*next) + 100 - chunk->offset - 4);
    std::uint8_t* at = file.data() + chunk->offset;
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    const Bytes header =
        c.coding == SampleCoding::Hevc ? Bytes{0x02, 0x01, 0x80} : Bytes{0x21, 0x80};
    std::ranges::copy(header, at + 4);
    const WalkedMedia walked = Walk(file, c, c.end);
    EXPECT_EQ(walked.video, c.video);
    EXPECT_EQ(walked.between, OthersWithin(c, EndOf(c.video.back())));
  }
}

// NAL units with 4-byte lengths, H.264 headers.
Bytes Nal(std::uint8_t header, std::size_t payload, std::uint8_t first = 0x88) {
  Bytes nal = {0, 0, 0, 0, header};
  const std::uint32_t length = static_cast<std::uint32_t>(payload + 1);
  for (int i = 0; i < 4; ++i) nal[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  if (payload > 0) nal.push_back(first);
  nal.resize(nal.size() + payload - std::min<std::size_t>(payload, 1), 0x5A);
  return nal;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}
const Bytes kAud = Nal(0x09, 1, 0x10);
const Bytes kSps = Nal(0x67, 8);
const Bytes kIdr = Nal(0x65, 40);              // first_mb_in_slice 0
const Bytes kIdrSecond = Nal(0x65, 30, 0x40);  // first_mb_in_slice 1
const Bytes kP = Nal(0x41, 20);
const Bytes kPSecond = Nal(0x41, 20, 0x40);
const Bytes kB = Nal(0x01, 10);

Bytes Repeated(const Bytes& part, int times) {
  Bytes bytes;
  for (int i = 0; i < times; ++i) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// How the NAL units of hand-made H.264 data group into units, and hostile lengths.
TEST(MediaWalk, HandMadeBytes) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::uint32_t> sizes;  // of the units, from the start on
    std::uint64_t end;                 // where the walk stops
    WalkLimits limits = {};
  };
  const std::uint32_t idrPicture = static_cast<std::uint32_t>(kIdr.size() + kIdrSecond.size());
  const Case cases[] = {
      {"a delimiter, parameter sets and two slices make one unit; each later slice that begins a "
       "picture one more",
       Join({kAud, kSps, kIdr, kIdrSecond, kP, kB, kP}),
       {static_cast<std::uint32_t>(kAud.size() + kSps.size()) + idrPicture,
        static_cast<std::uint32_t>(kP.size()), static_cast<std::uint32_t>(kB.size()),
        static_cast<std::uint32_t>(kP.size())},
       0},
      {"a later slice of another type is no part of the picture before it: stepped over",
       Join({kIdr, kPSecond, kP, kP, kP}),
       {static_cast<std::uint32_t>(kIdr.size()), static_cast<std::uint32_t>(kP.size()),
        static_cast<std::uint32_t>(kP.size()), static_cast<std::uint32_t>(kP.size())},
       0},
      {"zeros", Bytes(4096, 0), {}, 0},
      {"a length of 0 after a picture",
       Join({kP, kP, kP, Bytes(64, 0)}),
       {static_cast<std::uint32_t>(kP.size()), static_cast<std::uint32_t>(kP.size()),
        static_cast<std::uint32_t>(kP.size())},
       3 * kP.size()},
      {"a length of 2^32-1",
       Join({Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0x80}, Bytes(64, 0x5A)}),
       {},
       0},
      {"a length past the end",
       Join({kP, kP, Bytes{0, 0, 0x10, 0, 0x41, 0x80}}),
       {static_cast<std::uint32_t>(kP.size()), static_cast<std::uint32_t>(kP.size())},
       2 * kP.size()},
      {"a unit larger than the largest", Join({kP, kP, kP}), {}, 0, {.largestUnit = 20}},
      {"parameter sets that never reach a slice", Repeated(kSps, 500), {}, 0},
      {"a chain that never ends stops at the most units",
       Repeated(kP, 1000),
       std::vector<std::uint32_t>(10, static_cast<std::uint32_t>(kP.size())),
       10 * kP.size(),
       {.mostUnits = 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WalkedMedia walked =
        WalkVideo(ReaderOf(c.bytes), 0, c.bytes.size(), SampleCoding::Avc, 4, 512, c.limits);
    std::vector<std::uint32_t> sizes;
    for (const VideoUnit& unit : walked.video) sizes.push_back(unit.size);
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(walked.end, c.end == 0 && !c.sizes.empty() ? c.bytes.size() : c.end);
    ExpectTiled(walked, 0);
  }
}

// Offsets near 2^64 and bytes that cannot be read walk nothing, and say so by where they stop.
TEST(MediaWalk, UnreadableOrOutOfRangeBytesWalkNothing) {
  const ReadAt none = [](std::int64_t, std::span<std::uint8_t>) { return false; };
  const std::uint64_t top = UINT64_MAX;
  EXPECT_EQ(WalkVideo(none, top - 64, top, SampleCoding::Avc, 4, 4096).end, top - 64);
  EXPECT_TRUE(WalkVideo(none, 0, 1 << 20, SampleCoding::Hevc, 4, 4096).video.empty());
  const Bytes bytes = Repeated(kP, 8);
  EXPECT_TRUE(
      WalkVideo(ReaderOf(bytes), 0, bytes.size(), SampleCoding::Other, 4, 4096).video.empty());
  EXPECT_TRUE(
      WalkVideo(ReaderOf(bytes), 0, bytes.size(), SampleCoding::Avc, 3, 4096).video.empty());
}

}  // namespace
}  // namespace salvorin::testing
