// The clip's sample index: real clips (made by ffmpeg, and a camera's) against where ffprobe finds
// each of their packets, the look of their samples' first bytes, hand-made indexes that lie, and
// hand-made sample starts at each rule of their codings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/MadeBytes.h"
#include "MadeFiles.h"
#include "Noise.h"
#include "TempDir.h"
#include "recovery/formats/FourCc.h"
#include "recovery/formats/IsoBoxes.h"
#include "recovery/formats/SampleIndex.h"

namespace salvorin::testing {
namespace {

using namespace recovery::formats;
using recovery::Result;

// A sector, as a scan hands over the start of a candidate cluster.
constexpr std::size_t kSector = 512;
// How far the real clips' samples are shifted to look at a wrong place.
constexpr std::uint64_t kCluster = 4096;

std::string Fixtures() { return std::getenv("SALVORIN_FIXTURES"); }

// The start of a maker's command: two seconds of test picture at 10 frames a second and a mono
// tone. It ends in a blank because the video options and the output's path are appended to it.
const std::string kClipSources =
    "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=10:duration=2 "
    "-f lavfi -i sine=duration=2:sample_rate=8000 -c:a aac -ac 1 ";
// Lists each packet as stream_index=N|size=N|pos=N, as the file's own index places it.
const std::string kPacketList =
    "ffprobe -v error -ignore_editlist 1 -show_entries packet=stream_index,size,pos "
    "-of compact=p=0 ";

// How each clip is made; the camera's sample is taken as it is.
const std::map<std::string, std::string> kMakers = {
    {"avc-moov-last.mp4", kClipSources + "-c:v libx264"},
    {"hevc-faststart.mp4",
     kClipSources + "-c:v libx265 -tag:v hvc1 -x265-params log-level=none -movflags +faststart"},
    {"avc.mov", kClipSources + "-c:v libx264"},
};

// A packet's place and size in the file. Samples of the index are turned into this type too, so
// that both lists compare with one ==.
struct Packet {
  std::uint64_t pos = 0;
  std::uint32_t size = 0;
  bool operator==(const Packet&) const = default;
};

// Lets a failed comparison print places and sizes instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Packet& packet) {
  return out << "{" << packet.pos << ", " << packet.size << "}";
}

using PacketsByStream = std::map<int, std::vector<Packet>>;

// Splits each line at its bars and each part at its first equals sign, so the fields may come in
// any order: "stream_index=0|size=812|pos=48" adds {48, 812} to stream 0. Packets keep the order
// of the listing, which the comparison with the index relies on.
PacketsByStream ParsePackets(const std::string& listing) {
  PacketsByStream packets;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '|');)
      if (const std::size_t equals = part.find('='); equals != std::string::npos)
        fields[part.substr(0, equals)] = part.substr(equals + 1);
    // A packet's side data closes its line with a line of its own.
    if (!fields.contains("stream_index")) continue;
    // A missing field makes at() throw, and a value that does not start as a number makes stoull
    // or stoul throw, so a packet without a known position cannot pass as one at 0.
    packets[std::stoi(fields.at("stream_index"))].push_back(
        {std::stoull(fields.at("pos")), static_cast<std::uint32_t>(std::stoul(fields.at("size")))});
  }
  return packets;
}

struct Clip {
  Bytes file;
  PacketsByStream packets;
};

Bytes ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

// The clip and its packets, made on first use.
const Clip& ClipNamed(const std::string& name) {
  // Both statics last until the program ends, so the tests of one clip share a single run of the
  // makers.
  static const TempDir dir;
  static std::map<std::string, Clip> clips;
  // Handing out references is sound because a std::map does not move its elements when others are
  // added.
  if (const auto found = clips.find(name); found != clips.end()) return found->second;
  // A name under samples/ is read from the fixtures and has no entry in kMakers; another name must
  // have one, or at() throws.
  const bool sample = name.starts_with("samples/");
  const std::string in = sample ? Fixtures() + "/" + name : dir / name;
  // The steps are joined with &&, so ffprobe does not run on a clip whose maker failed. The
  // listing is written by its bare name, into the directory the command changes to.
  std::string command = "cd " + dir.path().string() + " && ";
  if (!sample) command += kMakers.at(name) + " " + in + " && ";
  // Drops the folder from the name. Without a slash find() gives npos, and npos + 1 wraps to 0,
  // which keeps the whole name.
  const std::string listing = name.substr(name.find('/') + 1) + ".packets";
  command += kPacketList + in + " > " + listing;
  // An EXPECT, since an ASSERT cannot be used in a function that returns a value; after a failure
  // the clip is still read and cached.
  EXPECT_EQ(RunMaker(dir, command), std::nullopt);
  // The right side is evaluated before clips[name], so a throw while parsing leaves no empty clip
  // in the cache.
  return clips[name] = {ToBytes(ReadAll(in)), ParsePackets(ReadAll(dir / listing))};
}

// The result is a view into `file`, header included, and must not outlive it. Without a moov it is
// empty.
std::span<const std::uint8_t> MoovOf(const Bytes& file) {
  const std::optional<Box> moov = FindChild(SpanBytes(file), {0, file.size()}, FourCc("moov"));
  if (!moov) return {};
  return std::span(file).subspan(moov->offset, moov->Size());
}

// Takes the high byte first, the order in which the characters stand in a file: 0x6D703461 becomes
// "mp4a".
std::string TypeName(std::uint32_t type) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>((type >> shift) & 0xFF);
  return name;
}

// At most one sector, less near the file's end: offset 4800 in a file of 5000 bytes gives 200. The
// offset must not be past the end, or the subtraction would wrap.
std::span<const std::uint8_t> SampleStart(const Bytes& file, std::uint64_t offset) {
  return std::span(file).subspan(offset, std::min<std::uint64_t>(kSector, file.size() - offset));
}

// One clip of the parameterized tests, with its expected track formats joined by single blanks.
struct ClipCase {
  std::string name;
  std::string formats;  // each track's first sample entry, in order
};

std::ostream& operator<<(std::ostream& out, const ClipCase& clip) { return out << clip.name; }

class RealClips : public ::testing::TestWithParam<ClipCase> {
 protected:
  // Stands in SetUp so that it comes before a test body asks for its clip, which would run the
  // makers.
  void SetUp() override { SKIP_WITHOUT_MAKERS(); }

  const Clip& clip() const { return ClipNamed(GetParam().name); }

  // Gives an empty index after a failure, which is already recorded with its reason, so the
  // callers need no check of their own.
  SampleIndex Index() const {
    const Result<SampleIndex> index = ReadSampleIndex(MoovOf(clip().file), clip().file.size());
    EXPECT_FALSE(index.Failed()) << index.Why().Text();
    return index.Failed() ? SampleIndex{} : index.Value();
  }
};

TEST_P(RealClips, PlaceEverySampleWhereTheDemuxerFindsIt) {
  const SampleIndex index = Index();
  std::string formats;
  // The largest end over all samples of all tracks. It is gathered here from the placed samples to
  // check DataEnd() on its own, since the last track need not hold the last bytes.
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < index.tracks.size(); ++i) {
    const Track& track = index.tracks[i];
    formats += (i > 0 ? " " : "") + TypeName(track.format);
    std::vector<Packet> placed;
    for (const Sample& sample : track.samples) placed.push_back({sample.offset, sample.size});
    // Track i is matched to ffprobe's stream i, both counted from 0; the messages count tracks
    // from 1, as the index's faults do.
    const auto packets = clip().packets.find(static_cast<int>(i));
    ASSERT_NE(packets, clip().packets.end()) << "track " << i + 1;
    EXPECT_EQ(placed, packets->second) << "track " << i + 1;
    for (const Packet& packet : placed) end = std::max(end, packet.pos + packet.size);
  }
  EXPECT_EQ(formats, GetParam().formats);
  // The loop above goes over the index's tracks alone, so a stream that the index misses shows up
  // here.
  EXPECT_EQ(index.tracks.size(), clip().packets.size());
  EXPECT_EQ(index.DataEnd(), end);
}

// Every sample of a coding the look knows, at its place, one cluster on, and as noise.
TEST_P(RealClips, KnowTheirSamplesByTheirFirstSector) {
  // A reference into the cache of ClipNamed, which stays valid for the whole test.
  const Bytes& file = clip().file;
  const Bytes noise = Noise<Bytes>(kSector, 7);
  // Counts the samples that were looked at, so that the test cannot pass by skipping every track.
  int looked = 0;
  for (const Track& track : Index().tracks) {
    // Sound's configuration is read for its decoder; its samples' first bytes tell nothing.
    if (track.format == FourCc("mp4a")) {
      EXPECT_EQ(track.coding, SampleCoding::Aac);
      EXPECT_GE(track.decoderConfig.size(), 2u) << "the AudioSpecificConfig of its esds";
    }
    if (track.coding == SampleCoding::Other || track.coding == SampleCoding::Aac) continue;
    // The starts of this track's samples, kept to tell when a shifted place is the true start of
    // another one.
    std::vector<std::uint64_t> starts;
    for (const Sample& sample : track.samples) starts.push_back(sample.offset);
    for (std::size_t i = 0; i < track.samples.size(); ++i) {
      const Sample& sample = track.samples[i];
      ++looked;
      // The look gets the sample's full size but a sector of its bytes at most, so it has to
      // accept units that run on past what it sees.
      EXPECT_EQ(LookAtSampleStart(track, SampleStart(file, sample.offset), sample.size),
                SampleLook::Fits)
          << TypeName(track.format) << " sample " << i;
      EXPECT_EQ(LookAtSampleStart(track, noise, sample.size), SampleLook::DoesNotFit)
          << TypeName(track.format) << " sample " << i << " as noise";
      // One cluster on, the bytes should not look like a start. Places past the file's end are
      // left out, and so are those where another sample of the track begins, because they would
      // rightly fit.
      const std::uint64_t shifted = sample.offset + kCluster;
      if (shifted >= file.size() ||
          std::find(starts.begin(), starts.end(), shifted) != starts.end())
        continue;
      EXPECT_EQ(LookAtSampleStart(track, SampleStart(file, shifted), sample.size),
                SampleLook::DoesNotFit)
          << TypeName(track.format) << " sample " << i << " a cluster on";
    }
  }
  EXPECT_GT(looked, 0);
}

INSTANTIATE_TEST_SUITE_P(
    SampleIndex, RealClips,
    ::testing::Values(ClipCase{"avc-moov-last.mp4", "avc1 mp4a"},
                      ClipCase{"hevc-faststart.mp4", "hvc1 mp4a"}, ClipCase{"avc.mov", "avc1 mp4a"},
                      ClipCase{"samples/GoPro-MAX.mp4", "avc1 mp4a tmcd gpmd fdsc"}),
    [](const auto& info) {
      // GoogleTest takes only letters, digits and underscores in these names, so
      // "samples/GoPro-MAX.mp4" becomes "GoPro_MAX_mp4". The names must also differ from each
      // other after the change.
      std::string name = info.param.name.substr(info.param.name.find('/') + 1);
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

// Hand-made indexes.

Bytes Text(const std::string& text) { return {text.begin(), text.end()}; }

// The size counts the 8 bytes of the box's own header, so an empty body gives a box of size 8.
Bytes MadeBox(const std::string& type, const Bytes& body) {
  return Joined({BigEndian(8 + body.size(), 4), Text(type), body});
}

// With version 0 and no flags.
Bytes FullBox(const std::string& type, const Bytes& body) {
  return MadeBox(type, Joined({BigEndian(0, 4), body}));
}

// Writes each value big-endian in `width` bytes, one after another, as the tables of the boxes
// hold them.
Bytes Numbers(std::initializer_list<std::uint64_t> values, int width) {
  Bytes all;
  for (const std::uint64_t value : values) all = Joined({all, BigEndian(value, width)});
  return all;
}

// A constant other than 0 is the size of every sample, and no table follows; with 0 the sizes are
// listed. The count is passed apart from the list, so a test can claim more sizes than it writes.
Bytes Stsz(std::uint32_t constant, std::uint32_t count,
           std::initializer_list<std::uint64_t> sizes = {}) {
  return FullBox("stsz", Joined({BigEndian(constant, 4), BigEndian(count, 4), Numbers(sizes, 4)}));
}

// Runs of {first chunk, samples per chunk}, each of the first sample entry.
Bytes Stsc(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> runs) {
  Bytes entries;
  for (const auto& [first, perChunk] : runs)
    entries = Joined({entries, Numbers({first, perChunk, 1}, 4)});
  // The count is taken from the runs, so it holds here; the order and the chunk numbers are up to
  // the caller.
  return FullBox("stsc", Joined({BigEndian(runs.size(), 4), entries}));
}

// 4-byte offsets, for chunks below 4 GiB; Co64 writes the same table with 8-byte ones.
Bytes Stco(std::initializer_list<std::uint64_t> offsets) {
  return FullBox("stco", Joined({BigEndian(offsets.size(), 4), Numbers(offsets, 4)}));
}

Bytes Co64(std::initializer_list<std::uint64_t> offsets) {
  return FullBox("co64", Joined({BigEndian(offsets.size(), 4), Numbers(offsets, 8)}));
}

// A video entry of `type` whose decoder configuration `config` holds `lengthField` where the NAL
// length size lies.
Bytes VideoEntry(const std::string& type, const std::string& config, std::uint8_t lengthField) {
  // Filler up to the length size's byte, which is the fifth byte of an avcC and the 22nd of an
  // hvcC. The low two bits of that byte hold the length size minus 1: 0xFD ends in 01, so lengths
  // take 2 bytes.
  Bytes fields(config == "avcC" ? 4 : 21, 1);
  fields.push_back(lengthField);
  // 78 bytes of fixed video fields come before the entry's child boxes. The free box in front
  // makes the reader search for the configuration instead of taking the first child.
  return MadeBox(type, Joined({Bytes(78, 0), MadeBox("free", {}), MadeBox(config, fields)}));
}

// The defaults make a track without faults: four samples of 100 bytes, two in each chunk, at 1000
// and 2000. They end at 2200, inside kFileSize, so a test that replaces one part changes just that
// one thing.
struct TrackParts {
  std::string handler = "soun";
  Bytes entry = MadeBox("mp4a", Bytes(28, 0));
  Bytes stsz = Stsz(100, 4);
  Bytes stsc = Stsc({{1, 2}});
  Bytes chunks = Stco({1000, 2000});
};

// Nests the parts as trak, mdia, minf and stbl, with hdlr beside minf. stsd states one entry even
// when `entry` is empty, which gives the case of a missing sample entry.
Bytes Trak(const TrackParts& parts) {
  const Bytes hdlr = FullBox("hdlr", Joined({Text("mhlr"), Text(parts.handler), Bytes(13, 0)}));
  const Bytes stsd = FullBox("stsd", Joined({BigEndian(1, 4), parts.entry}));
  const Bytes stbl = MadeBox("stbl", Joined({stsd, parts.stsz, parts.stsc, parts.chunks}));
  return MadeBox("trak", MadeBox("mdia", Joined({hdlr, MadeBox("minf", stbl)})));
}

Bytes Moov(std::initializer_list<Bytes> traks) {
  return MadeBox("moov", Joined({FullBox("mvhd", Bytes(96, 0)), Joined(traks)}));
}

constexpr std::uint64_t kFileSize = 5000;
// 2^32, the first offset that an stco cannot hold.
constexpr std::uint64_t kGiB4 = std::uint64_t{1} << 32;

// Three tracks: one of constant size, one with listed sizes, two runs and 64-bit offsets, and one
// without samples, which is no fault.
TEST(SampleIndex, PlacesSamplesChunkByChunk) {
  const Bytes moov = Moov({
      Trak({}),
      Trak({.handler = "vide",
            .entry = VideoEntry("avc1", "avcC", 0xFD),
            .stsz = Stsz(0, 3, {10, 20, 30}),
            .stsc = Stsc({{1, 2}, {2, 1}}),
            .chunks = Co64({5 * kGiB4, 6 * kGiB4})}),
      Trak({.stsz = Stsz(0, 0), .stsc = Stsc({}), .chunks = Stco({})}),
  });
  // With a file size of 0 the offsets are not held against the file's end; here they lie far past
  // 20 GiB.
  const Result<SampleIndex> read = ReadSampleIndex(moov, 0);
  ASSERT_FALSE(read.Failed()) << read.Why().Text();
  const SampleIndex& index = read.Value();
  ASSERT_EQ(index.tracks.size(), 3u);

  const Track& sound = index.tracks[0];
  EXPECT_EQ(sound.handler, FourCc("soun"));
  EXPECT_EQ(sound.format, FourCc("mp4a"));
  // This mp4a entry holds zeros and no esds, so it is not taken for AAC as the real clips' sound
  // is.
  EXPECT_EQ(sound.coding, SampleCoding::Other);
  const std::vector<std::pair<std::uint64_t, std::uint32_t>> soundPlaces = {
      {1000, 100}, {1100, 100}, {2000, 100}, {2100, 100}};
  ASSERT_EQ(sound.samples.size(), soundPlaces.size());
  for (std::size_t i = 0; i < soundPlaces.size(); ++i)
    EXPECT_EQ(std::pair(sound.samples[i].offset, sound.samples[i].size), soundPlaces[i]);

  const Track& video = index.tracks[1];
  EXPECT_EQ(video.handler, FourCc("vide"));
  EXPECT_EQ(video.coding, SampleCoding::Avc);
  EXPECT_EQ(video.nalLengthSize, 2);
  // The run {1, 2} covers chunk 1 and {2, 1} the chunks from 2 on. Sizes 10 and 20 therefore lie
  // back to back in the first chunk, and 30 starts the second.
  const std::vector<std::pair<std::uint64_t, std::uint32_t>> videoPlaces = {
      {5 * kGiB4, 10}, {5 * kGiB4 + 10, 20}, {6 * kGiB4, 30}};
  ASSERT_EQ(video.samples.size(), videoPlaces.size());
  for (std::size_t i = 0; i < videoPlaces.size(); ++i)
    EXPECT_EQ(std::pair(video.samples[i].offset, video.samples[i].size), videoPlaces[i]);

  EXPECT_TRUE(index.tracks[2].samples.empty());
  EXPECT_EQ(index.DataEnd(), 6 * kGiB4 + 30);
}

// The handler stays "soun" in all rows, so the coding can come from the entry alone. The length
// size is the low two bits of the last argument plus 1, as in 0x0D, which gives 2; codings without
// NAL units have 0.
TEST(SampleIndex, TakesTheCodingFromTheFirstSampleEntry) {
  const struct {
    Bytes entry;
    SampleCoding coding;
    int nalLengthSize;
  } cases[] = {
      {VideoEntry("avc1", "avcC", 0xFF), SampleCoding::Avc, 4},
      {VideoEntry("avc3", "avcC", 0xFC), SampleCoding::Avc, 1},
      {VideoEntry("hvc1", "hvcC", 0x0F), SampleCoding::Hevc, 4},
      {VideoEntry("hev1", "hvcC", 0x0D), SampleCoding::Hevc, 2},
      {MadeBox("gpmd", Bytes(8, 0)), SampleCoding::Telemetry, 0},
      {MadeBox("tmcd", Bytes(26, 0)), SampleCoding::Other, 0},
  };
  for (const auto& c : cases) {
    const Result<SampleIndex> index = ReadSampleIndex(Moov({Trak({.entry = c.entry})}), kFileSize);
    ASSERT_FALSE(index.Failed()) << index.Why().Text();
    const Track& track = index.Value().tracks.at(0);
    EXPECT_EQ(track.coding, c.coding) << TypeName(track.format);
    EXPECT_EQ(track.nalLengthSize, c.nalLengthSize) << TypeName(track.format);
  }
}

// Each index lies in one way; its fault names how.
TEST(SampleIndex, FaultsOnIndexesThatLie) {
  // 2^64 - 151. The chunk's first sample of 100 bytes still ends below 2^64, at 2^64 - 51, but the
  // second would end 49 past it.
  constexpr std::uint64_t kNearTop = UINT64_MAX - 150;
  // The expected texts are exact, numbers and track included. In a file of 5000 bytes, a chunk at
  // 4850 starts inside, but its second sample would end at 5050. Eight chunks of 0xFFFFFFFF
  // samples make 34359738360, a sum that must not wrap at 32 bits. The limit of 6 counts over the
  // whole index: each track has 4 samples, and two have 8.
  const struct {
    const char* what;
    Bytes moov;
    std::string fault;
    std::uint64_t fileSize = kFileSize;
    IndexLimits limits = {};
  } cases[] = {
      {"a chunk past the file", Moov({Trak({.chunks = Stco({1000, 9000})})}),
       "chunk offset past the file in track 1"},
      {"a sample past the file", Moov({Trak({.chunks = Stco({1000, 4850})})}),
       "sample past the file in track 1"},
      {"a co64 offset near 2^64", Moov({Trak({.chunks = Co64({1000, kNearTop})})}),
       "sample offset past 2^64 in track 1", 0},
      {"stsc runs out of order", Moov({Trak({.stsc = Stsc({{2, 2}, {1, 2}})})}),
       "stsc runs out of order in track 1"},
      {"stsc with a chunk 0", Moov({Trak({.stsc = Stsc({{0, 2}})})}),
       "stsc runs out of order in track 1"},
      {"stsc past the chunks", Moov({Trak({.stsc = Stsc({{1, 2}, {3, 2}})})}),
       "stsc names chunk 3 of 2 in track 1"},
      {"chunks that hold more samples than stsz counts", Moov({Trak({.stsc = Stsc({{1, 3}})})}),
       "the chunks hold 6 samples, stsz counts 4 in track 1"},
      {"chunks that claim billions of samples",
       Moov({Trak({.stsc = Stsc({{1, 0xFFFFFFFF}}), .chunks = Stco({1, 2, 3, 4, 5, 6, 7, 8})})}),
       "the chunks hold 34359738360 samples, stsz counts 4 in track 1"},
      {"a million sizes in a tiny stsz", Moov({Trak({.stsz = Stsz(0, 1'000'000, {100, 100})})}),
       "stsz holds fewer entries than its count of 1000000 in track 1"},
      {"a million samples of one size in a few chunks",
       Moov({Trak({.stsz = Stsz(100, 1'000'000)})}),
       "the chunks hold 4 samples, stsz counts 1000000 in track 1"},
      {"more samples than the limit",
       Moov({Trak({}), Trak({})}),
       "more samples than 6 in the index",
       kFileSize,
       {.mostSamples = 6}},
      {"a short stco", Moov({Trak({.chunks = FullBox("stco", Numbers({3, 1000, 2000}, 4))})}),
       "stco holds fewer entries than its count of 3 in track 1"},
      {"no stco nor co64", Moov({Trak({.chunks = MadeBox("free", {})})}),
       "no stco nor co64 in track 1"},
      {"no stsz in the second track", Moov({Trak({}), Trak({.stsz = MadeBox("free", {})})}),
       "no stsz in track 2"},
      {"no sample entry", Moov({Trak({.entry = {}})}), "no sample entry in stsd in track 1"},
      {"an avc1 entry without avcC", Moov({Trak({.entry = MadeBox("avc1", Bytes(90, 0))})}),
       "no avcC in track 1"},
      {"a NAL length size of 3", Moov({Trak({.entry = VideoEntry("hvc1", "hvcC", 0xFE)})}),
       "a NAL length size of 3 in track 1"},
      {"no moov", MadeBox("free", Bytes(8, 0)), "no moov box but free"},
  };
  // EXPECT rather than ASSERT, so that one wrong row does not hide the rows after it.
  for (const auto& c : cases) {
    const Result<SampleIndex> index = ReadSampleIndex(c.moov, c.fileSize, c.limits);
    EXPECT_TRUE(index.Failed()) << c.what;
    EXPECT_EQ(index.Why().Text(), c.fault) << c.what;
  }
}

// Hand-made sample starts.

// A NAL unit behind a length field of `lengthSize` bytes: `header`, then zeros up to `length`.
Bytes Unit(int lengthSize, const Bytes& header, std::size_t length) {
  // The length leaves out its own field, so the whole unit takes lengthSize + length bytes:
  // Unit(4, {0x65}, 100) is 104 long.
  Bytes unit = Joined({BigEndian(length, lengthSize), header});
  unit.resize(lengthSize + length, 0);
  return unit;
}

// A KLV field: its key, its type, the size of one structure and their count, then `value`
// padded to 4 bytes.
Bytes Klv(const std::string& key, char type, std::uint8_t structSize, std::uint16_t repeat,
          const Bytes& value) {
  // The header's structure size and count are written as given, apart from the value's real
  // length, so a test can make the two disagree.
  Bytes field = Joined(
      {Text(key), {static_cast<std::uint8_t>(type), structSize}, BigEndian(repeat, 2), value});
  // The outer % 4 keeps a value that is already aligned from getting 4 more bytes: 6 bytes get 2,
  // 12 get none. The header does not count this padding.
  field.resize(field.size() + (4 - value.size() % 4) % 4, 0);
  return field;
}

// Type 0 marks a nest. With structures of 1 byte the count is the fields' length in bytes, which
// must fit 16 bits.
Bytes Nest(const std::string& key, const Bytes& fields) {
  return Klv(key, 0, 1, static_cast<std::uint16_t>(fields.size()), fields);
}

// Cuts a sample short, as at the end of a sector; `count` must not exceed the bytes there are.
Bytes First(const Bytes& bytes, std::size_t count) {
  return {bytes.begin(), bytes.begin() + count};
}

TEST(SampleIndex, LooksAtEachRuleOfASampleStart) {
  const Track avc{.coding = SampleCoding::Avc, .nalLengthSize = 4};
  const Track avc2{.coding = SampleCoding::Avc, .nalLengthSize = 2};
  const Track avc1{.coding = SampleCoding::Avc, .nalLengthSize = 1};
  const Track hevc{.coding = SampleCoding::Hevc, .nalLengthSize = 4};
  const Track gpmd{.coding = SampleCoding::Telemetry};
  const Track other{.coding = SampleCoding::Other};
  // 0x65 has its top bit clear and type 5 in its low five bits. With its length field the unit
  // takes 104 bytes, the size most AVC rows start from.
  const Bytes idr = Unit(4, {0x65}, 100);
  const Bytes hevcIdr = Unit(4, {0x26, 0x01}, 100);  // IDR_W_RADL, layer 0, temporal id 0
  // 36 bytes: a nest header of 8, DVID with 8 + 4, and DVNM with 8 + 6 and 2 of padding.
  const Bytes devc =
      Nest("DEVC",
           Joined({Klv("DVID", 'L', 4, 1, {0, 0, 0, 1}), Klv("DVNM", 'c', 1, 6, Text("Camera"))}));
  // 28 bytes: a nest header of 8, then ACCL with 8 + 12, two structures of 6 bytes that need no
  // padding.
  const Bytes strm = Nest("STRM", Klv("ACCL", 's', 6, 2, Bytes(12, 7)));
  // Units must fill the sample exactly: after 104 bytes a size of 103 cuts the unit, and 106
  // leaves 2 bytes, too few for a length. An HEVC type is the first byte's middle six bits, so
  // 0x26 gives 19, 0x14 gives 10 and 0x52 gives 41; a second byte of 0x09 means layer 1. At the
  // top level of telemetry only nests fit.
  const struct {
    const char* what;
    // Refers to the tracks above, which must outlive the table.
    const Track& track;
    Bytes bytes;
    // The size the index would give the sample, apart from the bytes at hand, which may be fewer
    // or more.
    std::uint32_t size;
    // A broken rule gives DoesNotFit. CannotTell is for too few bytes to read a first length or
    // KLV header, an empty sample, or a coding without rules.
    SampleLook look;
  } cases[] = {
      {"one unit fills the sample", avc, idr, 104, SampleLook::Fits},
      {"two units fill the sample", avc, Joined({Unit(4, {0x06}, 10), idr}), 118, SampleLook::Fits},
      {"the units run past the bytes at hand", avc, First(Unit(4, {0x65}, 2000), kSector), 2004,
       SampleLook::Fits},
      {"bytes at hand past the sample", avc, Joined({idr, Bytes(50, 0xFF)}), 104, SampleLook::Fits},
      {"a 2-byte length", avc2, Unit(2, {0x41}, 30), 32, SampleLook::Fits},
      {"a 1-byte length", avc1, Joined({Unit(1, {0x06}, 3), Unit(1, {0x41}, 30)}), 35,
       SampleLook::Fits},
      {"a unit past the sample's end", avc, idr, 103, SampleLook::DoesNotFit},
      {"room for less than a length after the last unit", avc, idr, 106, SampleLook::DoesNotFit},
      {"a length of 0", avc, Joined({idr, Bytes(8, 0)}), 112, SampleLook::DoesNotFit},
      {"the forbidden bit", avc, Unit(4, {0xE5}, 100), 104, SampleLook::DoesNotFit},
      {"an H.264 type 0", avc, Unit(4, {0x60}, 100), 104, SampleLook::DoesNotFit},
      {"an H.264 type 24", avc, Unit(4, {0x78}, 100), 104, SampleLook::DoesNotFit},
      {"fewer bytes than a length", avc, {0, 0, 0}, 104, SampleLook::CannotTell},
      {"an empty sample", avc, idr, 0, SampleLook::CannotTell},
      {"an HEVC unit", hevc, hevcIdr, 104, SampleLook::Fits},
      {"an HEVC header cut after its first byte", hevc, First(hevcIdr, 5), 104, SampleLook::Fits},
      {"an HEVC unit of 1 byte", hevc, Unit(4, {0x26}, 1), 5, SampleLook::DoesNotFit},
      {"an HEVC reserved type", hevc, Unit(4, {0x14, 0x01}, 100), 104, SampleLook::DoesNotFit},
      {"an HEVC type past 40", hevc, Unit(4, {0x52, 0x01}, 100), 104, SampleLook::DoesNotFit},
      {"an HEVC layer other than 0", hevc, Unit(4, {0x26, 0x09}, 100), 104, SampleLook::DoesNotFit},
      {"an HEVC temporal id plus 1 of 0", hevc, Unit(4, {0x26, 0x00}, 100), 104,
       SampleLook::DoesNotFit},
      {"nested KLV fields", gpmd, Joined({devc, strm}),
       static_cast<std::uint32_t>(devc.size() + strm.size()), SampleLook::Fits},
      {"KLV fields past the bytes at hand", gpmd, First(devc, 20), 1000, SampleLook::Fits},
      {"a KLV key not of letters", gpmd, Nest("DEVC", Klv("DV\x01M", 'c', 1, 4, Text("name"))), 20,
       SampleLook::DoesNotFit},
      {"a KLV type unknown", gpmd, Nest("DEVC", Klv("DVNM", 'x', 1, 4, Text("name"))), 20,
       SampleLook::DoesNotFit},
      {"a KLV nest after a nest", gpmd, Joined({strm, devc}),
       static_cast<std::uint32_t>(devc.size() + strm.size()), SampleLook::Fits},
      {"a KLV value at the sample's top level", gpmd,
       Joined({Klv("TSMP", 'L', 4, 1, Bytes(4, 0)), devc}),
       static_cast<std::uint32_t>(devc.size() + 12), SampleLook::DoesNotFit},
      {"a KLV field past its nest", gpmd,
       Joined({Text("DEVC"), {0, 1}, BigEndian(12, 2), Klv("DVNM", 'c', 1, 8, Text("name...."))}),
       24, SampleLook::DoesNotFit},
      {"a nest that claims more than the sample", gpmd, Nest("DEVC", Bytes(16, 0)), 20,
       SampleLook::DoesNotFit},
      {"room for less than a KLV header after the last field", gpmd, devc,
       static_cast<std::uint32_t>(devc.size() + 4), SampleLook::DoesNotFit},
      {"fewer bytes than a KLV header", gpmd, First(devc, 7), 100, SampleLook::CannotTell},
      {"a coding the look does not know", other, idr, 104, SampleLook::CannotTell},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LookAtSampleStart(c.track, c.bytes, c.size), c.look) << c.what;
}

}  // namespace
}  // namespace salvorin::testing
