// The moov written anew: real clips (made by ffmpeg, and a camera's) given back their own samples
// and the first half of them, read back and decoded by ffmpeg to the frames of the original;
// samples past 4 GiB; references and samples that make no moov.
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

#include "formats/MadeBytes.h"
#include "MadeFiles.h"
#include "TempDir.h"
#include "recovery/formats/FourCc.h"
#include "recovery/formats/IsoBoxes.h"
#include "recovery/formats/MovieWriter.h"
#include "recovery/formats/SampleIndex.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::testing {
namespace {

using namespace recovery::formats;
using recovery::BigEndian32;
using recovery::BigEndian64;
using recovery::Result;

// The first offset that a 32-bit field cannot hold. The cast comes before the shift because a
// 32-bit 1 cannot be shifted by 32.
constexpr std::uint64_t kGiB4 = std::uint64_t{1} << 32;
const std::string kGoPro = "samples/GoPro-MAX.mp4";

std::string Fixtures() { return std::getenv("SALVORIN_FIXTURES"); }

// Two seconds of pictures and sound, a key frame every half second, the moov last.
const std::string kClipSources =
    "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=10:duration=2 "
    "-f lavfi -i sine=duration=2:sample_rate=8000 -ac 1 -g 5 ";
// Each command lacks its output file, which ClipNamed adds from the key, so a key is both the name
// a test asks for and the name of the file made.
const std::map<std::string, std::string> kMakers = {
    {"avc-aac.mp4", kClipSources + "-c:v libx264 -c:a aac"},
    {"hevc-aac.mp4",
     kClipSources + "-c:v libx265 -tag:v hvc1 -x265-params log-level=none -c:a aac"},
    {"avc-pcm.mov", kClipSources + "-c:v libx264 -c:a pcm_s16le -f mov"},
};

// One directory for all the tests of a run, made on first use and kept until the program ends, so
// that clips made for one test are there for the next.
const TempDir& WorkDir() {
  static const TempDir dir;
  return dir;
}

Bytes ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A clip made on first use, or the camera's.
const Bytes& ClipNamed(const std::string& name) {
  // References into a std::map stay good when more clips are added, so a test may hold one clip
  // while it asks for another.
  static std::map<std::string, Bytes> clips;
  if (const auto found = clips.find(name); found != clips.end()) return found->second;
  if (name.starts_with("samples/")) return clips[name] = ToBytes(ReadAll(Fixtures() + "/" + name));
  const std::string command =
      "cd " + WorkDir().path().string() + " && " + kMakers.at(name) + " " + WorkDir() / name;
  EXPECT_EQ(RunMaker(WorkDir(), command), std::nullopt);
  return clips[name] = ToBytes(ReadAll(WorkDir() / name));
}

// A helper that returns a value cannot use ASSERT, so a missing box is recorded as a failure and a
// default Box is handed on.
Box TopBox(const Bytes& file, std::uint32_t type) {
  const std::optional<Box> box = FindChild(SpanBytes(file), {0, file.size()}, type);
  EXPECT_TRUE(box.has_value());
  return box.value_or(Box{});
}

// The copy starts at the moov's own header. Box offsets found in it therefore count from the moov
// and not from the file, and its children begin at byte 8, while the sample offsets stored in its
// tables still count from the start of the file.
Bytes MoovOf(const Bytes& file) {
  const Box moov = TopBox(file, FourCc("moov"));
  return {file.begin() + static_cast<std::ptrdiff_t>(moov.offset),
          file.begin() + static_cast<std::ptrdiff_t>(moov.end)};
}

// Traks come in the order they are stored, which is what gives a track its number in these tests.
// `moov` has to begin with a box that reads, since its body is used unchecked.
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
using Path = std::vector<std::uint32_t>;

// Each step looks only among the children of the box found before it. A step that finds nothing
// leaves the rest undone and gives nullopt, while a trak number past the last one throws from
// `at`. An empty path gives the trak itself.
std::optional<Box> InTrak(std::span<const std::uint8_t> moov, std::size_t trak, const Path& path) {
  std::optional<Box> box = Traks(moov).at(trak);
  for (const std::uint32_t type : path)
    if (box) box = FindChild(SpanBytes(moov), box->Body(), type);
  return box;
}

const Path kStbl = {FourCc("mdia"), FourCc("minf"), FourCc("stbl")};

std::optional<Box> InStbl(std::span<const std::uint8_t> moov, std::size_t trak,
                          std::uint32_t type) {
  Path path = kStbl;
  path.push_back(type);
  return InTrak(moov, trak, path);
}

// Which of a track's samples are key frames, by its stss: all of them without one.
std::vector<bool> SyncFlags(std::span<const std::uint8_t> moov, std::size_t trak,
                            std::size_t count) {
  const std::optional<Box> stss = InStbl(moov, trak, FourCc("stss"));
  if (!stss) return std::vector<bool>(count, true);
  std::vector<bool> sync(count, false);
  const std::uint8_t* body = moov.data() + stss->bodyOffset;
  // After the version and flags, stss has its count at byte 4 and its entries from byte 8. Entries
  // number samples from 1, so 1 and 6 set the flags at 0 and 5. An entry past `count` throws from
  // `at` instead of writing outside the flags.
  for (std::uint32_t i = 0; i < BigEndian32(body + 4); ++i)
    sync.at(BigEndian32(body + 8 + 4 * i) - 1) = true;
  return sync;
}

SampleIndex IndexOf(std::span<const std::uint8_t> moov) {
  // Why() is asked only when the read failed, as the text after an EXPECT is built only on
  // failure. An empty index is then handed on, so callers that go by track number first check how
  // many tracks there are or take the failure.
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
    // The loop stops at the first sample that ends past `end` and leaves out all after it, so what
    // is kept is an unbroken run from the track's start. A track with no sample before `end` stays
    // in the list with none, which keeps track numbers equal to the reference's.
    for (std::size_t s = 0; s < samples.size() && samples[s].offset + samples[s].size <= end; ++s)
      track.samples.push_back({samples[s].offset, samples[s].size, sync[s]});
    tracks.push_back(track);
  }
  return tracks;
}

// A failed write is recorded with its reason and gives no bytes, so the checks that follow in the
// test fail as well.
Bytes Written(std::span<const std::uint8_t> reference, const std::vector<NewTrack>& tracks) {
  const Result<Bytes> moov = WriteMovie(reference, tracks);
  EXPECT_FALSE(moov.Failed()) << moov.Why().Text();
  return moov.Failed() ? Bytes{} : moov.Value();
}

// The clip as a card leaves one whose recording stopped at `end`: its bytes before the moov up to
// there, its mdat's size made to end there, then `moov`.
Bytes Repaired(const Bytes& clip, std::uint64_t end, const Bytes& moov) {
  // The media bytes keep their places in the file, so the offsets in the new moov, which count
  // from the file's start, hold without any change. Only the mdat's size and what follows `end`
  // differ from the clip.
  const Box mdat = TopBox(clip, FourCc("mdat"));
  EXPECT_LE(mdat.end, TopBox(clip, FourCc("moov")).offset) << "the moov comes after the mdat";
  Bytes repaired(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(end));
  // The size runs from the mdat's header to `end` and goes into the box's first four bytes, most
  // significant first, so it has to stay below 4 GiB. An mdat at 48 cut at 1048 gets 1000, written
  // 00 00 03 E8. Without this the old size would reach into the new moov or past it.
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
  // The stream is part of the name, so the hashes of a file's pictures and of its sound do not
  // overwrite each other.
  const std::string out = name + "." + stream + ".md5";
  WriteAll(WorkDir() / name, std::string(file.begin(), file.end()));
  // The command first goes to the work directory, so plain names do for input and output. With
  // passthrough ffmpeg neither drops nor repeats frames to even out their times, so there is one
  // line for each decoded frame.
  const std::string command = "cd " + WorkDir().path().string() +
                              " && ffmpeg -loglevel error -y -ignore_editlist 1 -i " + name +
                              " -map 0:" + stream + ":0 -fps_mode passthrough -f framemd5 " + out;
  EXPECT_EQ(RunMaker(WorkDir(), command), std::nullopt);
  std::vector<std::string> hashes;
  std::istringstream lines(ReadAll(WorkDir() / out));
  // Lines that start with '#' are the listing's header. In the others the hash is the last column,
  // after the last space.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(' ') + 1));
  return hashes;
}

// The count is held to what there is, so a list that is too short gives an unequal comparison and
// not a read past its end.
std::vector<std::string> First(const std::vector<std::string>& hashes, std::size_t count) {
  return {hashes.begin(),
          hashes.begin() + static_cast<std::ptrdiff_t>(std::min(count, hashes.size()))};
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
  // With an mdat at 40 of 1000 bytes the middle is 540, and of key frames at 40, 300 and 620 the
  // last is taken. Used as the `end` of OwnSamples, its offset leaves that key frame itself out,
  // because the frame ends after it. If there is none, the mdat's end is returned and nothing is
  // cut.
  const std::uint64_t middle = mdat.offset + mdat.Size() / 2;
  for (const NewSample& sample : tracks[video].samples)
    if (sample.sync && sample.offset >= middle) return sample.offset;
  ADD_FAILURE() << "no key frame after the middle";
  return mdat.end;
}

// The parameter is a clip's name for ClipNamed: a key of kMakers or a path under the fixtures. The
// check for the tools stands in SetUp, before a test body asks for a clip. The camera's clip needs
// it too, since its frames are decoded by ffmpeg.
class RewrittenClips : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { SKIP_WITHOUT_MAKERS(); }
  const Bytes& clip() const { return ClipNamed(GetParam()); }
  std::string Name(const std::string& what) const {
    // The folder is taken off, and a name without a slash stays whole because npos + 1 is 0. The
    // word put in front keeps a rewritten file from replacing the clip made under the plain name:
    // "half-avc-aac.mp4" lies beside "avc-aac.mp4".
    std::string name = GetParam().substr(GetParam().find('/') + 1);
    return what + "-" + name;
  }
};

// The new moov is checked twice: by its tables, read back and compared sample by sample with the
// original's, and by ffmpeg, which has to decode the same frames through it. The second check also
// covers what the index reader does not compare here, such as the sample descriptions.
TEST_P(RewrittenClips, GivenTheirOwnSamplesReadAndDecodeAsTheOriginal) {
  const Bytes original = MoovOf(clip());
  const std::vector<NewTrack> tracks = OwnSamples(original, UINT64_MAX);
  const Bytes moov = Written(original, tracks);
  // The cut is at the old moov, so all the media is kept and the new moov takes the old one's
  // place.
  const Bytes repaired = Repaired(clip(), TopBox(clip(), FourCc("moov")).offset, moov);

  const SampleIndex before = IndexOf(original);
  const SampleIndex after = IndexOf(moov);
  // The counts are asserted before the loops use one index for both lists.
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
  // The cut is chosen from the full sample lists, and the lists are then read again up to it. The
  // sound is cut at the same byte, wherever its last whole sample before it ends.
  const std::uint64_t cut =
      MiddleKeyFrame(OwnSamples(original, UINT64_MAX), video, TopBox(clip(), FourCc("mdat")));
  const std::vector<NewTrack> tracks = OwnSamples(original, cut);
  const Bytes repaired = Repaired(clip(), cut, Written(original, tracks));

  const std::vector<std::string> frames = FrameHashes(Name("half"), repaired, 'v');
  const std::vector<std::string> all = FrameHashes(Name("original"), clip(), 'v');
  EXPECT_EQ(frames.size(), tracks[video].samples.size());
  // Fewer frames than the original's show that the cut did take something away. Otherwise the
  // comparison with the first frames would pass on a whole clip.
  EXPECT_LT(frames.size(), all.size());
  EXPECT_EQ(frames, First(all, frames.size()));
  const std::vector<std::string> sound = FrameHashes(Name("half"), repaired, 'a');
  const std::vector<std::string> allSound = FrameHashes(Name("original"), clip(), 'a');
  // No sound at all would equal the first 0 hashes of the original, so an empty list has to be
  // ruled out by itself.
  EXPECT_FALSE(sound.empty());
  EXPECT_LT(sound.size(), allSound.size());
  EXPECT_EQ(sound, First(allSound, sound.size()));
}

INSTANTIATE_TEST_SUITE_P(MovieWriter, RewrittenClips,
                         ::testing::Values("avc-aac.mp4", "hevc-aac.mp4", "avc-pcm.mov", kGoPro),
                         [](const auto& info) {
                           // Test names may not hold a slash, dot or hyphen, so the folder is
                           // dropped and every other such character becomes an underscore: the
                           // camera's clip is GoPro_MAX_mp4.
                           std::string name = info.param.substr(info.param.find('/') + 1);
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

// The camera's clip as the reference: no maker needed.

const Bytes& GoProMoov() {
  // Read once and kept to the program's end, so the boxes found by one test can be looked up in
  // the same bytes again.
  static const Bytes moov = MoovOf(ToBytes(ReadAll(Fixtures() + "/" + kGoPro)));
  return moov;
}

// The places of the camera's tracks in its moov, used both as indexes into the lists from
// OwnSamples and as the reference track of a NewTrack. The enum is unscoped so that its values
// turn into std::size_t by themselves. The moov holds a fifth track, which has no name here.
enum GoProTrack : std::size_t { kVideo, kSound, kTimeCode, kTelemetry };

// Two boxes that are both missing would compare as equal empty bytes. The failure recorded here is
// what makes such a comparison fail.
Bytes BoxBytes(std::span<const std::uint8_t> moov, const std::optional<Box>& box) {
  EXPECT_TRUE(box.has_value());
  if (!box) return {};
  const auto bytes = moov.subspan(box->offset, box->Size());
  return {bytes.begin(), bytes.end()};
}

// `bytes` with `field` written at `at`.
Bytes WithField(Bytes bytes, std::uint64_t at, const Bytes& field) {
  // The field is written over what was there and must fit before the end. Nothing moves, so the
  // sizes of all the boxes around it stay true. `bytes` is a copy, so the shared reference is left
  // as it was.
  std::copy(field.begin(), field.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// The type stands 4 bytes into a box, after its size. Renaming hides a box from a search by type
// without moving anything, which is how the fault cases take a box away. `type` has to be four
// characters long.
Bytes Renamed(const Bytes& moov, const std::optional<Box>& box, const std::string& type) {
  EXPECT_TRUE(box.has_value());
  return WithField(moov, box->offset + 4, Bytes(type.begin(), type.end()));
}

// The types of every box down to the sample tables.
std::multiset<std::string> BoxTypes(std::span<const std::uint8_t> moov, BoxSpan parent) {
  static const std::set<std::string> kContainers = {"moov", "trak", "mdia", "minf", "stbl"};
  std::multiset<std::string> types;
  const SpanBytes bytes(moov);
  BoxWalk walk(bytes, parent, kMostChildBoxes);
  while (const std::optional<Box> box = walk.Next()) {
    const std::string type(moov.begin() + box->offset + 4, moov.begin() + box->offset + 8);
    types.insert(type);
    // Only the containers named above are gone into, since the body of another box need not be a
    // row of boxes. The set keeps duplicates, so that two traks count as two.
    if (kContainers.contains(type)) types.merge(BoxTypes(moov, box->Body()));
  }
  return types;
}

// The sound, then the first frames of the video: the tracks named, in the order named.
TEST(MovieWriter, KeepsTheNamedTracksBoxesButTheirDurations) {
  const Bytes& reference = GoProMoov();
  std::vector<NewTrack> tracks = OwnSamples(reference, UINT64_MAX);
  tracks[kSound].samples.resize(10);
  tracks[kVideo].samples.resize(5);
  // The sound is named first although it comes second in the reference, so the order of the new
  // traks can only come from the list.
  const Bytes moov = Written(reference, {tracks[kSound], tracks[kVideo]});

  const SampleIndex index = IndexOf(moov);
  ASSERT_EQ(index.tracks.size(), 2u);
  EXPECT_EQ(index.tracks[0].handler, FourCc("soun"));
  EXPECT_EQ(index.tracks[1].handler, FourCc("vide"));
  EXPECT_EQ(index.tracks[1].samples.size(), 5u);

  const std::multiset<std::string> types = BoxTypes(moov, {0, moov.size()});
  for (const char* left : {"udta", "iods", "meta", "tref", "edts", "ctts"})
    EXPECT_FALSE(types.contains(left)) << left;
  EXPECT_EQ(types.count("trak"), 2u);

  const std::uint32_t mdhd = FourCc("mdhd"), minf = FourCc("minf"), mdia = FourCc("mdia");
  const struct {
    GoProTrack reference;
    std::uint32_t mediaHeader;
    std::uint64_t mediaDuration;  // 10 samples of 1024 at 48 kHz; 5 of 3003 at 90 kHz
    std::uint64_t movieDuration;  // at 90 kHz
  } kept[] = {{kSound, FourCc("smhd"), 10 * 1024, 10 * 1024 * 90000 / 48000},
              {kVideo, FourCc("vmhd"), 5 * 3003, 5 * 3003}};
  // Track i of the new moov is held against the reference track it was taken from, which has
  // another number.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& track = kept[i];
    for (const Path& path : std::vector<Path>{{mdia, FourCc("hdlr")},
                                              {mdia, minf, track.mediaHeader},
                                              {mdia, minf, FourCc("dinf")},
                                              {mdia, minf, FourCc("stbl"), FourCc("stsd")}})
      EXPECT_EQ(BoxBytes(moov, InTrak(moov, i, path)),
                BoxBytes(reference, InTrak(reference, track.reference, path)))
          << "track " << i;
    // Version 0: the duration after the two times and the track ID and a reserved field; after
    // the two times and the time scale.
    EXPECT_EQ(BoxBytes(moov, InTrak(moov, i, {FourCc("tkhd")})),
              WithField(BoxBytes(reference, InTrak(reference, track.reference, {FourCc("tkhd")})),
                        28, BigEndian(track.movieDuration, 4)));
    // Everything but the duration has to be as in the reference. For tkhd that includes the track
    // ID, which stays with its track though the order has changed.
    EXPECT_EQ(BoxBytes(moov, InTrak(moov, i, {mdia, mdhd})),
              WithField(BoxBytes(reference, InTrak(reference, track.reference, {mdia, mdhd})), 24,
                        BigEndian(track.mediaDuration, 4)));
  }
  const auto mvhd = [](std::span<const std::uint8_t> bytes) {
    return BoxBytes(
        bytes, FindPath(SpanBytes(bytes), {0, bytes.size()}, {FourCc("moov"), FourCc("mvhd")}));
  };
  // The movie lasts as long as its longest track: the sound's 10240 ticks at 48 kHz are 19200 at
  // 90 kHz, more than the video's 15015.
  EXPECT_EQ(mvhd(moov), WithField(mvhd(reference), 24, BigEndian(kept[0].movieDuration, 4)));
}

// Offsets past 4 GiB in co64, and durations past 32 bits in version-1 boxes, every other field
// as it was.
TEST(MovieWriter, GoesPastFourGiBAndPast32BitDurations) {
  // Each video sample 2^31 ticks long: four of them last 2^33, at 90 kHz in mdhd and mvhd alike.
  const std::optional<Box> stts = InStbl(GoProMoov(), kVideo, FourCc("stts"));
  // The body of stts holds version and flags, an entry count, then the first entry's sample count
  // and duration, so that duration is at byte 12.
  const Bytes reference = WithField(GoProMoov(), stts->bodyOffset + 12, BigEndian(1u << 31, 4));
  // The second video sample starts where the first ends, and the two share a chunk; 10 bytes lie
  // between the third and the fourth, which sets them apart. The third starts at 20 GiB, so the
  // video needs 64-bit chunk offsets. The sound samples leave out the key-frame field.
  const std::vector<NewTrack> tracks = {
      {kVideo,
       {{kGiB4 - 100, 50, true},
        {kGiB4 - 50, 50, false},
        {5 * kGiB4, 10, true},
        {5 * kGiB4 + 20, 10, false}}},
      {kSound, {{1000, 20}, {1020, 20}}},
  };
  const Bytes moov = Written(reference, tracks);

  const SampleIndex index = IndexOf(moov);
  ASSERT_EQ(index.tracks.size(), tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    ASSERT_EQ(index.tracks[i].samples.size(), tracks[i].samples.size());
    for (std::size_t s = 0; s < tracks[i].samples.size(); ++s) {
      EXPECT_EQ(index.tracks[i].samples[s].offset, tracks[i].samples[s].offset);
      EXPECT_EQ(index.tracks[i].samples[s].size, tracks[i].samples[s].size);
    }
  }
  // Each track gets the table it needs: the sound, near the start of the file, keeps 32-bit
  // offsets though the video beside it cannot.
  EXPECT_TRUE(InStbl(moov, 0, FourCc("co64")).has_value());
  EXPECT_TRUE(InStbl(moov, 1, FourCc("stco")).has_value());
  EXPECT_EQ(SyncFlags(moov, 0, 4), (std::vector<bool>{true, false, true, false}));
  // Chunks of 2, 1 and 1 samples: a run of one chunk of 2 from chunk 1, then of 1 from chunk 2.
  const std::optional<Box> stsc = InStbl(moov, 0, FourCc("stsc"));
  // The size is 8 bytes of header, 8 of version, flags and entry count, and two entries of 12. The
  // third chunk has no entry because it holds as many samples as the second. The last number of
  // each entry is the sample description.
  EXPECT_EQ(BoxBytes(moov, stsc),
            Joined({BigEndian(8 + 8 + 24, 4), ToBytes("stsc"), BigEndian(0, 4), BigEndian(2, 4),
                    BigEndian(1, 4), BigEndian(2, 4), BigEndian(1, 4), BigEndian(2, 4),
                    BigEndian(1, 4), BigEndian(1, 4)}));
  // A track without stss has only key frames, as SyncFlags reads it.
  EXPECT_FALSE(InStbl(moov, 1, FourCc("stss")).has_value());

  // Each widened box: version 1, its times in 64 bits, its own fields, a 64-bit duration, then
  // the rest of it as it was.
  const std::uint32_t mdia = FourCc("mdia");
  // `ownFields` is the number of bytes between the second time and the duration: a time scale of 4
  // bytes in mvhd and mdhd, a track ID and a reserved field of 8 in tkhd.
  const struct {
    const char* what;
    Bytes before;
    Bytes after;
    std::size_t ownFields;
  } widened[] = {
      {"mvhd",
       BoxBytes(reference, FindChild(SpanBytes(reference), {8, reference.size()}, FourCc("mvhd"))),
       BoxBytes(moov, FindChild(SpanBytes(moov), {8, moov.size()}, FourCc("mvhd"))), 4},
      {"tkhd", BoxBytes(reference, InTrak(reference, kVideo, {FourCc("tkhd")})),
       BoxBytes(moov, InTrak(moov, 0, {FourCc("tkhd")})), 8},
      {"mdhd", BoxBytes(reference, InTrak(reference, kVideo, {mdia, FourCc("mdhd")})),
       BoxBytes(moov, InTrak(moov, 0, {mdia, FourCc("mdhd")})), 4},
  };
  for (const auto& box : widened) {
    // Two times and a duration grow by 4 bytes each, 12 in all. The version is the byte after the
    // 8-byte header, and the first time is at byte 12 in both forms.
    ASSERT_EQ(box.after.size(), box.before.size() + 12) << box.what;
    EXPECT_EQ(box.before[8], 0) << box.what;
    EXPECT_EQ(box.after[8], 1) << box.what;
    EXPECT_EQ(BigEndian64(box.after.data() + 12), BigEndian32(box.before.data() + 12)) << box.what;
    EXPECT_EQ(BigEndian64(box.after.data() + 20), BigEndian32(box.before.data() + 16)) << box.what;
    // The box's own fields start at 28 after two 64-bit times and at 20 after two 32-bit ones. For
    // tkhd the new duration is therefore at 36, where the old one was at 28.
    const std::size_t own = 28 + box.ownFields;
    EXPECT_TRUE(
        std::equal(box.after.begin() + 28, box.after.begin() + own, box.before.begin() + 20))
        << box.what;
    EXPECT_EQ(BigEndian64(box.after.data() + own), std::uint64_t{1} << 33) << box.what;
    // The rest starts after a duration of 8 bytes in the new box and of 4 in the old, for tkhd at
    // 44 and at 32.
    EXPECT_TRUE(std::equal(box.after.begin() + own + 8, box.after.end(),
                           box.before.begin() + 24 + box.ownFields))
        << box.what;
  }
  // Widening is decided for each box by its own duration: two sound samples fit 32 bits, so this
  // mdhd stays at version 0.
  EXPECT_EQ(BoxBytes(moov, InTrak(moov, 1, {mdia, FourCc("mdhd")}))[8], 0) << "the sound's mdhd";
}

TEST(MovieWriter, FaultsNameWhatMakesNoMoov) {
  const Bytes& moov = GoProMoov();
  const std::uint32_t mdia = FourCc("mdia");
  const std::optional<Box> stsd = InStbl(moov, kVideo, FourCc("stsd"));
  // The avcC box lies inside a sample entry, behind fields that are no boxes, so FindChild cannot
  // reach it from the stsd and its type is looked for byte by byte. The - 1 leaves out the
  // literal's closing zero.
  const auto avcC = std::search(moov.begin() + static_cast<std::ptrdiff_t>(stsd->offset),
                                moov.end(), std::begin("avcC"), std::end("avcC") - 1);
  // The match is the type field and the box starts 4 bytes earlier, at its size. Only the offset
  // is set, as Renamed uses nothing else of the box.
  const Box avcCBox{.offset = static_cast<std::uint64_t>(avcC - moov.begin()) - 4};
  const std::vector<NewTrack> video = {{kVideo, {{1000, 10}}}};
  // Each case changes one thing in a moov that otherwise serves, or gives a faulty list of
  // samples. Reference tracks count from 0, so 5 is the first number past the five there are. A
  // sound track placed before the video shows that sample faults are numbered by the new tracks.
  // Samples must start at rising offsets, so an equal one is refused too. An end past 2^64 would
  // wrap round: UINT64_MAX - 5 plus 10 comes to 4.
  const struct {
    const char* what;
    Bytes reference;
    std::vector<NewTrack> tracks;
    std::string fault;
  } cases[] = {
      {"a box that is no moov", Renamed(moov, Box{}, "free"), video,
       "the reference is no whole moov box"},
      {"a moov cut short", Bytes(moov.begin(), moov.end() - 1), video,
       "the reference is no whole moov box"},
      {"no mvhd",
       Renamed(moov, FindChild(SpanBytes(moov), {8, moov.size()}, FourCc("mvhd")), "free"), video,
       "no mvhd in the reference"},
      {"a track past the reference's",
       moov,
       {{5, {}}},
       "no reference track 5: the reference holds 5"},
      {"a track named twice", moov, {{kSound, {}}, {kSound, {}}}, "reference track 1 named twice"},
      {"a track with no sample table",
       Renamed(moov, InTrak(moov, kSound, kStbl), "free"),
       {{kSound, {}}},
       "no stbl in reference track 1"},
      {"a sample table with no sample description", Renamed(moov, stsd, "free"), video,
       "no stsd in reference track 0"},
      {"a sample description a reader cannot take", Renamed(moov, avcCBox, "free"), video,
       "the tracks taken from the reference do not read: no avcC in track 1"},
      {"no sample durations",
       WithField(moov, InStbl(moov, kVideo, FourCc("stts"))->bodyOffset + 4, BigEndian(0, 4)),
       video, "no sample durations in stts in reference track 0"},
      {"a media time scale of 0",
       WithField(moov, InTrak(moov, kVideo, {mdia, FourCc("mdhd")})->bodyOffset + 12,
                 BigEndian(0, 4)),
       video, "a time scale of 0 in mdhd in reference track 0"},
      {"offsets that go back",
       moov,
       {{kVideo, {{2000, 10}, {1000, 10}}}},
       "offsets go back at sample 1 in new track 0"},
      {"two samples at one offset",
       moov,
       {{kSound, {}}, {kVideo, {{1000, 10}, {1000, 10}}}},
       "offsets go back at sample 1 in new track 1"},
      {"a sample that ends past 2^64",
       moov,
       {{kVideo, {{UINT64_MAX - 5, 10}}}},
       "sample 0 ends past 2^64 in new track 0"},
  };
  for (const auto& c : cases) {
    const Result<Bytes> written = WriteMovie(c.reference, c.tracks);
    // A write that went through has no reason to show, so the test stops before asking for one.
    // The texts are compared whole, which makes their wording part of what is tested.
    ASSERT_TRUE(written.Failed()) << c.what;
    EXPECT_EQ(written.Why().Text(), c.fault) << c.what;
  }
}

}  // namespace
}  // namespace salvorin::testing
