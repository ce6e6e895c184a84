// The check of every class on real files made at test time by ffmpeg, convert, cjpeg, heif-enc
// and make_dng.py, and on the camera samples: whole files are whole; the same files cut in half,
// with sectors zeroed in the middle or with their first sector replaced never are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>

#include "TempDir.h"
#include "recovery/checks/PhotoCheck.h"
#include "recovery/checks/KindChecks.h"
#include "recovery/kinds/KindTable.h"
#include "recovery/thumbnails/Thumbnail.h"

namespace salvorin::testing {
namespace {

using recovery::FileClass;
using recovery::Integrity;

std::string Fixtures() { return std::getenv("SALVORIN_FIXTURES"); }

const std::string kClip =
    "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi "
    "-i sine=frequency=440 -vf noise=alls=20:allf=t -t 2 ";
const std::string kNoise = "convert -size 160x120 -seed 3 plasma:fractal -depth 8 ";

struct MadeFile {
  const char* name;
  const char* kind;
  FileClass fileClass;
  std::string maker;  // makes the file OUT in the current folder
  // Whether sectors of zeros in its middle can be told from its own data: PCM sound has no
  // structure to break, and silence is zeros.
  bool zerosShow = true;
};

const MadeFile kMade[] = {
    {"moov-last.mp4", "mp4", FileClass::Clip, kClip + "-c:v libx264 -preset veryfast -c:a aac OUT"},
    {"faststart.mp4", "mp4", FileClass::Clip,
     kClip + "-c:v libx264 -preset veryfast -c:a aac -movflags +faststart OUT"},
    {"camcorder.mts", "mts", FileClass::Clip,
     kClip + "-t 1.9 -c:v libx264 -preset veryfast -c:a aac -f mpegts -mpegts_m2ts_mode 1 OUT"},
    {"clip.avi", "avi", FileClass::Clip, kClip + "-c:v mpeg4 -q:v 5 -c:a pcm_s16le OUT"},
    {"sound.wav", "wav", FileClass::Sound,
     "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=300 -t 1 -ac 2 "
     "-c:a pcm_s16le OUT",
     false},
    {"picture.png", "png", FileClass::Photo, kNoise + "OUT"},
    {"picture.gif", "gif", FileClass::Photo, kNoise + "OUT"},
    {"picture.tif", "tif", FileClass::Photo, kNoise + "-compress lzw OUT"},
    {"picture.heic", "heic", FileClass::Photo, kNoise + "p.png && heif-enc -q 80 -o OUT p.png"},
    {"picture.avif", "heic", FileClass::Photo, kNoise + "p.png && heif-enc -A -q 80 -o OUT p.png"},
    {"photo.jpg", "jpeg", FileClass::Photo, kNoise + "ppm:- | cjpeg -quality 90 >OUT"},
    {"raw.dng", "dng", FileClass::Raw, "python3 \"$SALVORIN_FIXTURES/make_dng.py\" OUT"},
};

// The made files, in a folder kept for the whole run: made once, each at its first use.
const std::string& Made(const MadeFile& made) {
  static const TempDir dir;
  static std::map<std::string, std::string> files;
  if (const auto found = files.find(made.name); found != files.end()) return found->second;
  std::string maker = made.maker;
  for (std::size_t at = maker.find("OUT"); at != std::string::npos; at = maker.find("OUT"))
    maker.replace(at, 3, made.name);
  const std::string command = "cd '" + dir.path().string() + "' && " + maker;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return files[made.name] = ReadAll(dir / made.name);
}

std::string CutInHalf(std::string bytes) { return bytes.substr(0, bytes.size() / 2); }

// Four sectors of the middle, as a card's unreadable sectors are read as zeros.
std::string ZerosInMiddle(std::string bytes) {
  const std::size_t from = bytes.size() / 2 / 512 * 512;
  for (std::size_t at = from; at < from + 4 * 512 && at < bytes.size(); ++at) bytes[at] = '\0';
  return bytes;
}

std::string FirstSectorReplaced(std::string bytes) {
  std::mt19937 random(11);
  for (std::size_t at = 0; at < 512 && at < bytes.size(); ++at)
    bytes[at] = static_cast<char>(random());
  return bytes;
}

Integrity Checked(const TempDir& dir, const MadeFile& made, const std::string& bytes) {
  const std::string name = dir / made.name;
  WriteAll(name, bytes);
  const recovery::CheckedFile checked =
      recovery::CheckFile({name, made.kind, made.fileClass, 0, std::ssize(bytes)});
  return checked.integrity.value_or(Integrity::Unchecked);
}

class KindCheck : public ::testing::TestWithParam<MadeFile> {};

TEST_P(KindCheck, WholeIsWholeAndDamageNeverIs) {
  const MadeFile& made = GetParam();
  const std::string& whole = Made(made);
  ASSERT_GT(whole.size(), 8u * 512) << "too small a file to damage in the middle";
  TempDir dir;
  EXPECT_EQ(Checked(dir, made, whole), Integrity::Whole);
  const struct {
    const char* damage;
    std::string bytes;
    bool shows;
  } damaged[] = {
      {"cut in half", CutInHalf(whole), true},
      {"sectors zeroed in the middle", ZerosInMiddle(whole), made.zerosShow},
      {"first sector replaced", FirstSectorReplaced(whole), true},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.damage);
    const Integrity integrity = Checked(dir, made, d.bytes);
    if (d.shows)
      EXPECT_TRUE(integrity == Integrity::Damaged || integrity == Integrity::Unreadable)
          << static_cast<int>(integrity);
    else
      EXPECT_EQ(integrity, Integrity::Whole);
  }
}

std::string TestName(const ::testing::TestParamInfo<MadeFile>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (c == '.' || c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(MadeFiles, KindCheck, ::testing::ValuesIn(kMade), TestName);

// The camera samples carry the cameras' own headers over placeholder picture data: none of them
// may pass as whole but the plain pictures. LibRaw cannot open the CR2 (its raw directory is
// stripped); it opens the others and finds their raw data missing or short.
TEST(KindCheck, CameraSamplesWithPlaceholderDataAreNotWhole) {
  const struct {
    const char* sample;
    const char* kind;
    FileClass fileClass;
    Integrity expected;
  } cases[] = {
      {"PNG.png", "png", FileClass::Photo, Integrity::Whole},
      {"GIF.gif", "gif", FileClass::Photo, Integrity::Whole},
      {"QuickTime.heic", "heic", FileClass::Photo, Integrity::Damaged},
      {"CanonRaw.cr2", "cr2", FileClass::Raw, Integrity::Unreadable},
      {"CanonRaw.cr3", "cr3", FileClass::Raw, Integrity::Damaged},
      {"Nikon.nef", "nef", FileClass::Raw, Integrity::Damaged},
      {"DNG.dng", "dng", FileClass::Raw, Integrity::Damaged},
      {"Panasonic.rw2", "rw2", FileClass::Raw, Integrity::Damaged},
      {"FujiFilm.raf", "raf", FileClass::Raw, Integrity::Damaged},
      {"QuickTime.mov", "mp4", FileClass::Clip, Integrity::Damaged},
      {"M2TS.mts", "mts", FileClass::Clip, Integrity::Damaged},
      // Its data chunk, empty, lies past the end its RIFF size gives.
      {"RIFF.wav", "wav", FileClass::Sound, Integrity::Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    const recovery::CheckedFile checked = recovery::CheckFile(
        {Fixtures() + "/samples/" + c.sample, c.kind, c.fileClass, 0, 0});
    EXPECT_EQ(checked.integrity, c.expected);
  }
}

// Files of classes the check does not judge get their digest only; a kind of a checked class
// that the build has no decoder for is unchecked.
TEST(KindCheck, OtherFilesAreNotJudgedAndUnknownKindsAreUnchecked) {
  TempDir dir;
  WriteAll(dir / "a.dat", "abc");
  const auto other = recovery::CheckFile({dir / "a.dat", "custom", FileClass::Other, 0, 3});
  EXPECT_EQ(other.integrity, std::nullopt);
  EXPECT_FALSE(other.sha256.empty());
  const auto unknown = recovery::CheckFile({dir / "a.dat", "xyz", FileClass::Clip, 0, 3});
  EXPECT_EQ(unknown.integrity, Integrity::Unchecked);
  const auto missing = recovery::CheckFile({dir / "none.mp4", "mp4", FileClass::Clip, 0, 0});
  EXPECT_EQ(missing.integrity, std::nullopt);
  EXPECT_TRUE(missing.sha256.empty());
}

// The table of kinds is all the rest asks: every kind it lists names a decoder, and this build
// (made with every decoding library) checks its files and, where the window's own readers do not
// show them, makes its thumbnails. A kind added without them fails here, not silently in a run.
TEST(KindTable, EveryKindIsCheckedAndShown) {
  std::set<std::string_view> names;
  for (const recovery::Kind* kind : recovery::KnownKinds()) {
    SCOPED_TRACE(std::string(kind->Name()));
    EXPECT_TRUE(names.insert(kind->Name()).second) << "named twice";
    EXPECT_FALSE(kind->Probes().empty());
    EXPECT_EQ(kind->Extensions().substr(0, 1), ".");
    const recovery::Decoder decoder = kind->DecodedBy();
    ASSERT_NE(decoder, recovery::Decoder::None);
    EXPECT_NE(recovery::CheckOfKind(kind->Name()), nullptr);
    const bool readByTheWindow = decoder == recovery::Decoder::Jpeg ||
                                 decoder == recovery::Decoder::Png ||
                                 decoder == recovery::Decoder::Gif;
    if (kind->Class() != FileClass::Sound && !readByTheWindow) {
      EXPECT_NE(recovery::ThumbnailOfKind(kind->Name()), nullptr);
    }
    switch (kind->RebuiltBy()) {
      case recovery::Rebuild::CodedData:
        EXPECT_EQ(decoder, recovery::Decoder::Jpeg) << "only JPEG's coded data is walked";
        break;
      case recovery::Rebuild::SampleIndex:
        EXPECT_EQ(decoder, recovery::Decoder::QuickTimeClip) << "only clips with a moov are indexed";
        break;
      case recovery::Rebuild::None: break;
    }
  }
}

// A RIFF WAVE of `samples` bytes of 16-bit stereo at 8 kHz, its sizes as given.
std::string Wave(std::uint32_t riffSize, std::uint32_t dataSize, std::size_t samples,
                 std::uint16_t channels = 2) {
  const auto le32 = [](std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  const auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  return "RIFF" + le32(riffSize) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(channels) +
         le32(8000) + le32(32000) + le16(4) + le16(16) + "data" + le32(dataSize) +
         std::string(samples, '\x11');
}

// RF64: the sizes in ds64, the 32-bit ones all ones.
std::string Rf64(std::uint64_t riffSize, std::uint64_t dataSize, std::size_t samples) {
  std::string wave = Wave(0xFFFFFFFF, 0xFFFFFFFF, samples);
  std::string ds64 = "ds64" + std::string{28, 0, 0, 0};
  ds64 += std::string(28, '\0');
  for (int i = 0; i < 8; ++i) {
    ds64[8 + i] = static_cast<char>(riffSize >> (8 * i));
    ds64[16 + i] = static_cast<char>(dataSize >> (8 * i));
  }
  wave.replace(0, 4, "RF64");
  return wave.insert(12, ds64);
}

TEST(WaveCheck, HeaderAgainstLength) {
  const struct {
    const char* name;
    std::string bytes;
    Integrity expected;
  } cases[] = {
      {"whole", Wave(36 + 4000, 4000, 4000), Integrity::Whole},
      {"whole, with bytes of the card after it", Wave(36 + 4000, 4000, 5000), Integrity::Whole},
      {"cut in its samples", Wave(36 + 4000, 4000, 2000), Integrity::Damaged},
      {"sizes never written", Wave(0, 0, 4000), Integrity::Damaged},
      {"data larger than its RIFF", Wave(36 + 100, 4000, 4000), Integrity::Damaged},
      {"no channels", Wave(36 + 4000, 4000, 4000, 0), Integrity::Unreadable},
      {"not a WAVE", Wave(36 + 4000, 4000, 4000).replace(8, 4, "AVI "), Integrity::Unreadable},
      {"header cut before its data chunk", Wave(36 + 4000, 4000, 0).substr(0, 30),
       Integrity::Unreadable},
      {"RF64 whole", Rf64(36 + 36 + 4000, 4000, 4000), Integrity::Whole},
      {"RF64 cut", Rf64(36 + 36 + 4000, 4000, 1000), Integrity::Damaged},
      // Only RF64 defers its sizes to ds64: in a plain RIFF, all ones is a size.
      {"data size of all ones in a plain RIFF", Wave(36 + 4000, 0xFFFFFFFF, 4000),
       Integrity::Damaged},
      {"empty", "", Integrity::Unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                              c.bytes.size());
    EXPECT_EQ(recovery::CheckWaveHeader(bytes, std::ssize(bytes)), c.expected);
  }
}

}  // namespace
}  // namespace salvorin::testing
