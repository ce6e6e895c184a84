// The ISO base media family: clips made by ffmpeg, photos made by heif-enc, the camera samples, and
// hand-made box structures for what cameras seldom write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Noise.h"
#include "KindTesting.h"
#include "MadeFiles.h"
#include "TempDir.h"
#include "recovery/kinds/Families.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::testing {
namespace {

using recovery::FileEndFinder;
using recovery::Kind;
using recovery::kLookahead;
using recovery::kSectorSize;
namespace kind_tests = recovery::kinds::kind_tests;
using Verdict = FileEndFinder::Verdict;

std::string Fixtures() { return std::getenv("SALVORIN_FIXTURES"); }

// Ends in a space so that each maker can add its own codec options and output name. The clip is
// short, one second at 10 frames a second, as the tests feed the files made from it byte by byte,
// many times over.
const std::string kVideo =
    "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 ";
// Writes picture.jpg into the working directory, which FileNamed sets to its own temporary one.
// heif-enc runs only if convert succeeded.
const std::string kPicture = "convert -size 64x48 gradient:red-blue picture.jpg && heif-enc -q 50 ";

// How each made file is made, into OUT.
const std::map<std::string, std::string> kMakers = {
    {"moov-last.mp4", kVideo + "-c:v mpeg4 OUT"},
    {"faststart.mp4", kVideo + "-c:v mpeg4 -movflags +faststart OUT"},
    {"fragmented.mp4", kVideo + "-c:v mpeg4 -movflags frag_keyframe+empty_moov OUT"},
    {"hevc.mov", kVideo + "-c:v libx265 -tag:v hvc1 -x265-params log-level=none -f mov OUT || " +
                     kVideo + "-c:v mpeg4 -f mov OUT"},
    {"clip.3gp", "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=128x96:rate=10:duration=1 "
                 "-f lavfi -i sine=duration=1:sample_rate=8000 -c:v h263 -c:a aac -ac 1 "
                 "-f 3gp OUT"},
    {"photo.heic", kPicture + "-o OUT picture.jpg"},
    {"photo.avif", kPicture + "-A -o OUT picture.jpg"},
};

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A made file (made on first use) or a sample ("samples/...").
const Bytes& FileNamed(const std::string& name) {
  // Both last for the whole run, so each file is made or read once and then shared by the tests.
  // The references handed out stay valid as other files are added, because a std::map does not
  // move its elements. Callers that want to change bytes must take a copy.
  static const TempDir dir;
  static std::map<std::string, Bytes> files;
  if (const auto found = files.find(name); found != files.end()) return found->second;
  if (name.starts_with("samples/")) return files[name] = ToBytes(ReadAll(Fixtures() + "/" + name));
  std::string maker = kMakers.at(name);
  // The loop is needed because a maker may name OUT more than once: hevc.mov does so in both its
  // first command and its fallback. It ends because no file name itself contains OUT.
  for (std::size_t at = maker.find("OUT"); at != std::string::npos; at = maker.find("OUT"))
    maker.replace(at, 3, name);
  // The parentheses keep the maker's own && and || together. Without them a failed cd would still
  // run what follows ||, writing the fallback clip into whatever directory the tests were started
  // from.
  const std::string command = "cd " + dir.path().string() + " && (" + maker + ")";
  EXPECT_EQ(RunMaker(dir, command), std::nullopt);
  return files[name] = ToBytes(ReadAll(dir / name));
}

// `first` is taken by value and grown, so the caller's bytes stay as they were, even when both
// arguments are the same file.
Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// What follows a file on the card: bytes of no file.
Bytes Padded(const Bytes& file) { return Joined(file, Noise<Bytes>(3000, 7)); }

// The bytes at hand from `from` on, cut at kLookahead as the scan cuts them. `from` may equal the
// source's size, which gives an empty span, but must not lie past it.
std::span<const std::uint8_t> Following(const Bytes& source, std::size_t from) {
  return std::span(source).subspan(from, std::min(kLookahead, source.size() - from));
}

// A default Hit, with both strings empty, means that no kind of the family takes the sector.
struct Hit {
  std::string kind;
  std::string extension;
  bool operator==(const Hit&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Hit& hit) {
  return out << "{" << hit.kind << " " << hit.extension << "}";
}

// The first kind of the family that takes the sector at `at`, and the extension it gives.
Hit Identify(const Bytes& source, std::size_t at = 0) {
  // The order of the family's list decides where two kinds would take the same sector. The source
  // must hold a whole sector from `at` on, since the bytes after that sector are taken from `at` +
  // kSectorSize.
  for (const Kind* kind : recovery::kinds::IsoMediaKinds()) {
    const std::string_view extension =
        kind->Identify(source.data() + at, Following(source, at + kSectorSize));
    if (!extension.empty()) return {std::string(kind->Name()), std::string(extension)};
  }
  return {};
}

using kind_tests::Outcome;

// The name is that of the kind, not the extension: "heic" also covers .avif, and "mp4" covers
// .mov, .3gp and .m4v.
const Kind& KindNamed(const std::string& name) {
  for (const Kind* kind : recovery::kinds::IsoMediaKinds())
    if (kind->Name() == name) return *kind;
  throw std::invalid_argument("no kind " + name);
}

// Feeds `source` from its first byte in pieces of `piece` bytes, as the scan does.
Outcome FindEnd(const Bytes& source, std::int64_t room, std::size_t piece,
                const Kind& kind = KindNamed("mp4")) {
  // A room of -1 stands for a source whose end is not known; otherwise it is the number of bytes
  // from the file's first byte to the source's end.
  return kind_tests::FeedInPieces(kind, source, piece, room);
}

// Whole sectors, and odd pieces that split every header.
constexpr std::size_t kPieces[] = {512, 1, 7, 4093, 1 << 20};

struct FileCase {
  std::string file;
  Hit hit;
};

// Makes a failing case print as its file name instead of GoogleTest's dump of the object's bytes.
std::ostream& operator<<(std::ostream& out, const FileCase& file) { return out << file.file; }

class IsoMediaFiles : public ::testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    // Samples are only read, so their cases run even on a machine without the tools.
    if (!GetParam().file.starts_with("samples/")) {
      SKIP_WITHOUT_MAKERS();
    }
    file_ = FileNamed(GetParam().file);
  }

  Bytes file_;
};

TEST_P(IsoMediaFiles, AreKnownByTheirKindAndExtension) {
  EXPECT_EQ(Identify(Padded(file_)), GetParam().hit);
}

TEST_P(IsoMediaFiles, EndWhereTheirLastBoxEnds) {
  const Bytes padded = Padded(file_);
  const Kind& kind = KindNamed(GetParam().hit.kind);
  // The noise after the file lies inside the room, so knowing where the source ends must not move
  // the end found.
  for (const std::int64_t room : {static_cast<std::int64_t>(padded.size()), std::int64_t{-1}}) {
    for (const std::size_t piece : kPieces)
      EXPECT_EQ(FindEnd(padded, room, piece, kind), (Outcome{Verdict::Ended, file_.size()}))
          << "room " << room << ", pieces of " << piece;
    // The loop above always shows the finder a full lookahead. This also feeds it with few bytes
    // at hand, and on a source that stops exactly at the file's end.
    EXPECT_EQ(kind_tests::FeedEveryWay(kind, padded, room),
              (kind_tests::Outcome{Verdict::Ended, file_.size()}))
        << "room " << room;
  }
}

TEST_P(IsoMediaFiles, CutShortAreBroken) {
  // The room is the length of the cut, so the finder can tell that a box reaches past the source.
  // A file of 10000 bytes is cut at 5000 and at 9000.
  for (const std::size_t cut : {file_.size() / 2, file_.size() * 9 / 10}) {
    const Bytes head(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(cut));
    for (const std::size_t piece : kPieces)
      EXPECT_EQ(FindEnd(head, static_cast<std::int64_t>(cut), piece, KindNamed(GetParam().hit.kind))
                    .verdict,
                Verdict::Broken)
          << "cut at " << cut << ", pieces of " << piece;
  }
}

// Test names after the files: "samples/QuickTime.mov" becomes samples_QuickTime_mov.
std::string FileCaseName(const ::testing::TestParamInfo<FileCase>& info) {
  std::string name = info.param.file;
  // GoogleTest accepts only letters, digits and underscores in these names, and they must be
  // unique, so two files may not differ in punctuation alone. The lambda takes an unsigned char
  // because std::isalnum is undefined for negative values.
  std::replace_if(name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
  return name;
}

// Each case gives the kind as well as the extension, as the end tests pick their finder by the
// kind's name.
INSTANTIATE_TEST_SUITE_P(
    Real, IsoMediaFiles,
    ::testing::Values(FileCase{"moov-last.mp4", {"mp4", ".mp4"}},
                      FileCase{"faststart.mp4", {"mp4", ".mp4"}},
                      FileCase{"fragmented.mp4", {"mp4", ".mp4"}},
                      FileCase{"hevc.mov", {"mp4", ".mov"}},
                      FileCase{"clip.3gp", {"mp4", ".3gp"}},
                      FileCase{"photo.heic", {"heic", ".heic"}},
                      FileCase{"photo.avif", {"heic", ".avif"}},
                      FileCase{"samples/CanonRaw.cr3", {"cr3", ".cr3"}},
                      FileCase{"samples/QuickTime.heic", {"heic", ".heic"}},
                      FileCase{"samples/QuickTime.mov", {"mp4", ".mov"}}),
    FileCaseName);

// ---- Hand-made boxes.

Bytes FourBytes(std::uint32_t value) {
  // Most significant byte first, as box sizes are stored: 708 becomes 0, 0, 2, 196.
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// The size counts the 8 bytes of size and type too, so 700 bytes of payload make a box of 708.
// `type` must be four characters, or the payload would not start where a reader expects it.
Bytes Box(const std::string& type, const Bytes& payload) {
  return Joined(Joined(FourBytes(static_cast<std::uint32_t>(8 + payload.size())), ToBytes(type)),
                payload);
}

// A box with a 64-bit size, which need not be its true one.
Bytes LargeBox(const std::string& type, std::uint64_t size, std::size_t payload) {
  // A 32-bit size of 1 says that the real size follows the type in 64 bits. The header is then 16
  // bytes long, so the true size is 16 + `payload`: 916 for a payload of 900.
  const Bytes header = Joined(Joined(FourBytes(1), ToBytes(type)),
                              Joined(FourBytes(static_cast<std::uint32_t>(size >> 32)),
                                     FourBytes(static_cast<std::uint32_t>(size))));
  return Joined(header, Bytes(payload, 0x55));
}

// Brands are four characters each, padded with spaces where shorter, as in "qt  ". The four zero
// bytes after the major brand are the minor version. With one compatible brand the box is 8 + 8 +
// 4 = 20 bytes long.
Bytes Ftyp(const std::string& major, const std::vector<std::string>& compatible) {
  Bytes payload = Joined(ToBytes(major), FourBytes(0));
  for (const std::string& brand : compatible) payload = Joined(payload, ToBytes(brand));
  return Box("ftyp", payload);
}

// 116 bytes: 8 of `moov` header around an `mvhd` of 108.
const Bytes kMovie = Box("moov", Box("mvhd", Bytes(100, 0)));
const Bytes kMedia = Box("mdat", Bytes(700, 0xAB));

Bytes Cat(std::initializer_list<Bytes> pieces) {
  Bytes all;
  for (const Bytes& piece : pieces) all = Joined(all, piece);
  return all;
}

TEST(IsoMediaBrands, NameTheKindAndExtension) {
  const struct {
    std::string major;
    std::vector<std::string> compatible;
    Hit hit;
  } cases[] = {
      {"crx ", {"crx ", "isom"}, {"cr3", ".cr3"}},
      {"avis", {}, {"heic", ".avif"}},
      {"heix", {"mif1"}, {"heic", ".heic"}},
      {"mif1", {"mif1", "miaf"}, {"heic", ".heic"}},
      {"msf1", {"msf1", "avis"}, {"heic", ".avif"}},
      {"qt  ", {"qt  "}, {"mp4", ".mov"}},
      {"3g2a", {}, {"mp4", ".3gp"}},
      {"isom", {"isom", "3gp6"}, {"mp4", ".3gp"}},
      {"M4V ", {"M4V ", "mp42"}, {"mp4", ".m4v"}},
      {"mp42", {"isom", "mp42"}, {"mp4", ".mp4"}},
      {"XAVC", {"XAVC", "mp42"}, {"mp4", ".mp4"}},
      {"M4A ", {"M4A ", "mp42", "isom"}, {}},
      {"abcd", {"isom"}, {}},
  };
  // The movie and media boxes are there because an `ftyp` alone is not enough. The cases show that
  // a generic major brand such as mif1, msf1 or isom yields to a more telling compatible one,
  // while an audio or unknown major brand is refused even with isom among the compatible ones.
  for (const auto& c : cases)
    EXPECT_EQ(Identify(Padded(Cat({Ftyp(c.major, c.compatible), kMovie, kMedia}))), c.hit)
        << c.major;
}

TEST(IsoMediaBrands, NeedABoxOfTheFamilyAfterTheFtyp) {
  EXPECT_EQ(Identify(Padded(Ftyp("isom", {"isom"}))), Hit{});
  // The `mdat` here lies inside the unknown box, so it does not count as the box after the `ftyp`.
  EXPECT_EQ(Identify(Padded(Cat({Ftyp("isom", {"isom"}), Box("abcd", kMedia)}))), Hit{});
  // Only a 32-bit size of 0 runs to the file's end; a 64-bit one of 0 is a box too small.
  const Bytes toTheEnd = {0, 0, 0, 0, 'm', 'd', 'a', 't'};
  const Bytes longSizeOfZero = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 0};
  // Such a clip is still recognised by its start, though its end cannot be found: the end finder
  // calls it broken in the tests below.
  EXPECT_EQ(Identify(Padded(Cat({Ftyp("isom", {"isom"}), toTheEnd}))), (Hit{"mp4", ".mp4"}));
  EXPECT_EQ(Identify(Padded(Cat({Ftyp("isom", {"isom"}), longSizeOfZero}))), Hit{});
}

TEST(IsoMediaBrands, TakeTheCompatibleBrandOfAGenericMajorOne) {
  SKIP_WITHOUT_MAKERS();
  // A copy, as the patch below must not reach the cached file that other tests read.
  Bytes avif = FileNamed("photo.avif");
  // The major brand is at offset 8, after the box's size and type. The check makes sure that the
  // patch replaces a brand and nothing else.
  ASSERT_EQ(std::memcmp(avif.data() + 8, "avif", 4), 0);
  std::memcpy(avif.data() + 8, "mif1", 4);
  EXPECT_EQ(Identify(Padded(avif)), (Hit{"heic", ".avif"}));
}

// Sectors that look a little like an ISO file's start but begin none.
TEST(IsoMediaSectors, OfNoFileStartNone) {
  Bytes source = Noise<Bytes>(512 * 400, 3);
  const char* const types[] = {"ftyp", "moov", "mdat", "wide", "free", "skip"};
  // Only the type at offset 4 is written; the size before it stays noise. Each of the six types
  // gets at least 66 of the 400 sectors.
  for (std::size_t sector = 0; sector < 400; ++sector)
    std::memcpy(source.data() + sector * 512 + 4, types[sector % 6], 4);
  for (std::size_t at = 0; at + 512 <= source.size(); at += 512)
    EXPECT_EQ(Identify(source, at), Hit{}) << "sector at " << at;

  // An old movie's boxes with no `moov` after them in sight.
  EXPECT_EQ(Identify(Padded(Cat({Box("wide", {}), kMedia, Box("free", {})}))), Hit{});
  // A `moov` that holds `abcd` in place of `mvhd` is not taken for a movie, even with an `mdat`
  // after it.
  EXPECT_EQ(Identify(Padded(Cat({Box("moov", Box("abcd", {})), kMedia}))), Hit{});
}

TEST(IsoMediaSectors, InsideAClipStartNone) {
  SKIP_WITHOUT_MAKERS();
  for (const char* name : {"moov-last.mp4", "clip.3gp", "hevc.mov"}) {
    const Bytes clip = Padded(FileNamed(name));
    // ftyp, then free or wide, then mdat: its payload, then the closing moov.
    const std::size_t mdat = 8 + recovery::BigEndian32(clip.data()) + 8;
    // `mdat` is the offset of the payload, so its box starts 8 bytes earlier and ends at that
    // start plus its size. With an `ftyp` of 32 bytes and an 8-byte `free`, the payload is at 48;
    // an `mdat` of 5000 bytes then puts `moov` at 48 + 5000 - 8 = 5040.
    const std::size_t moov = mdat + recovery::BigEndian32(clip.data() + mdat - 8) - 8;
    // The offsets rest on the box between `ftyp` and `mdat` being 8 bytes long; this stops the
    // test if ffmpeg lays the file out otherwise.
    ASSERT_EQ(std::memcmp(clip.data() + moov + 4, "moov", 4), 0) << name;
    // Tries every byte offset, not only whole sectors. The closing `moov` is included: with noise
    // after it, it must not pass for an old movie. That noise also keeps a full sector available
    // at the last offsets.
    for (std::size_t at = mdat; at <= moov; ++at)
      EXPECT_EQ(Identify(clip, at), Hit{}) << name << " at " << at;
  }
}

// An old movie begins with its `moov`, or with boxes that lead to it.
TEST(IsoMediaSectors, OfOldMoviesStartMovs) {
  const Hit mov{"mp4", ".mov"};
  EXPECT_EQ(Identify(Padded(Cat({kMovie, kMedia}))), mov);
  EXPECT_EQ(Identify(Padded(Cat({Box("wide", {}), kMedia, kMovie}))), mov);
  EXPECT_EQ(Identify(Padded(Cat({Box("skip", Bytes(30, 0)), Box("free", {}), kMovie}))), mov);
  // A leading movie needs a box after it, or the source's end: zeros after it are neither.
  EXPECT_EQ(Identify(Cat({kMovie, Bytes(512 - kMovie.size(), 0)})), Hit{});
  // 8 + 108 + 396 = 512, so this `moov` fills the sector and ends with the source. In the case
  // before, the same number of bytes holds a `moov` of 116 followed by loose zeros.
  EXPECT_EQ(Identify(Cat({Box("moov", Joined(Box("mvhd", Bytes(100, 0)), Bytes(396, 0)))})), mov);
}

// The scan shows the bytes after a sector up to kLookahead: an old movie is known by a `moov` in
// them, and more bytes at hand change nothing.
TEST(IsoMediaSectors, OfOldMoviesLookNoFartherThanTheScanShows) {
  const Bytes wide = Box("wide", {});
  const Kind& mp4 = KindNamed("mp4");
  // The `moov` starts at 8 + 8 + kLookahead - 1000, well within the sector and the lookahead after
  // it.
  const Bytes near = Cat({wide, Box("mdat", Bytes(kLookahead - 1000, 0xAB)), kMovie});
  // Here the `moov` starts 16 bytes past the last byte shown. The helper also passes the whole
  // file, where the `moov` is in reach and must still be ignored.
  const Bytes far = Cat({wide, Box("mdat", Bytes(kLookahead + kSectorSize, 0xAB)), kMovie});
  EXPECT_EQ(kind_tests::IdentifyAsTheScanShows(mp4, Padded(near)), ".mov");
  EXPECT_EQ(kind_tests::IdentifyAsTheScanShows(mp4, Padded(far)), "");
}

TEST(IsoMediaEnds, OfAClipEndingInAnEmptySizedMdatIsBroken) {
  SKIP_WITHOUT_MAKERS();
  Bytes clip = FileNamed("faststart.mp4");
  // Looks for the four letters of the type, which are bytes 4 to 7 of kMedia. If they are not
  // found the offset equals the clip's size, which the check below catches.
  const auto mdat = static_cast<std::size_t>(
      std::search(clip.begin(), clip.end(), kMedia.begin() + 4, kMedia.begin() + 8) - clip.begin());
  ASSERT_LT(mdat, clip.size());
  // The size is the four bytes before the type. Zero makes the box run to the end of the file,
  // which nothing in the data marks. The `moov` comes earlier in a faststart clip, so its absence
  // cannot be what breaks the file.
  std::memset(clip.data() + mdat - 4, 0, 4);
  for (const std::size_t piece : kPieces)
    EXPECT_EQ(FindEnd(Padded(clip), -1, piece).verdict, Verdict::Broken) << "pieces of " << piece;
}

// An unknown box belongs to the file only if a known box is seen after it: between `moov` and
// `mdat` it adds its 8 bytes to the end, while last in the file, or too long to see past, it is
// left out. A second `moov` or `ftyp` starts another file.
TEST(IsoMediaEnds, FollowTheBoxStructure) {
  const Bytes ftyp = Ftyp("isom", {"isom"});
  const Bytes start = Cat({ftyp, kMovie});
  // 20 + 116 = 136, so a following kMedia ends at 844. The size near 2^64 is chosen to overflow:
  // 136 + (2^64 - 9) wraps to 127, which an unchecked sum would take for an offset inside the
  // source.
  const std::size_t startSize = start.size();
  // The feeding helpers report a broken file at 0, whatever the offset at which the finder gave
  // up.
  const Outcome broken{Verdict::Broken, 0};
  const struct {
    const char* what;
    Bytes file;
    Bytes after;
    Outcome outcome;
  } cases[] = {
      {"64-bit size", Cat({start, LargeBox("mdat", 16 + 900, 900)}), Noise<Bytes>(600, 1),
       {Verdict::Ended, startSize + 916}},
      {"zeros after", Cat({start, kMedia}), Bytes(600, 0), {Verdict::Ended, startSize + 708}},
      {"the next file", Cat({start, kMedia}), Cat({ftyp, kMovie}),
       {Verdict::Ended, startSize + 708}},
      {"a second moov", Cat({start, kMedia}), Cat({kMovie, kMedia}),
       {Verdict::Ended, startSize + 708}},
      {"an unknown box the structure resumes after", Cat({start, Box("abcd", {}), kMedia}),
       Noise<Bytes>(600, 2), {Verdict::Ended, startSize + 8 + 708}},
      {"an unknown box last", Cat({start, kMedia}), Cat({Box("abcd", {}), Noise<Bytes>(600, 2)}),
       {Verdict::Ended, startSize + 708}},
      {"an unknown box too long to see past", Cat({start, kMedia}),
       Cat({Box("abcd", Bytes(kLookahead, 0)), kMedia}), {Verdict::Ended, startSize + 708}},
      {"no moov", Cat({ftyp, kMedia}), Bytes(600, 0), broken},
      {"a 64-bit size past 2^64", Cat({start, LargeBox("mdat", ~std::uint64_t{0} - 8, 900)}),
       {}, broken},
      {"a 64-bit size shorter than its header", Cat({start, LargeBox("mdat", 8, 900)}), {},
       broken},
      {"a box shorter than its header", Cat({start, FourBytes(4), ToBytes("free")}),
       Noise<Bytes>(600, 4), broken},
      {"an mdat to the end", Cat({start, FourBytes(0), ToBytes("mdat")}), Noise<Bytes>(600, 5),
       broken},
      {"no ftyp", Cat({Box("abcd", {}), kMovie}), {}, broken},
  };
  for (const auto& c : cases) {
    const Bytes source = Joined(c.file, c.after);
    for (const std::int64_t room : {static_cast<std::int64_t>(source.size()), std::int64_t{-1}}) {
      for (const std::size_t piece : kPieces) {
        EXPECT_EQ(FindEnd(source, room, piece), c.outcome) << c.what << ", room " << room << ", pieces of " << piece;
      }
      EXPECT_EQ(kind_tests::FeedEveryWay(KindNamed("mp4"), source, room), c.outcome)
          << c.what << ", room " << room;
    }
  }
}

// Inside a box, a hit does not cut the file: the finder knows so from the box's first byte on.
TEST(IsoMediaEnds, KnowTheFileGoesOnInsideABox) {
  const Bytes ftyp = Ftyp("isom", {"isom"});
  const Bytes file = Padded(Cat({ftyp, kMovie, kMedia}));
  const auto finder = KindNamed("mp4").MakeEndFinder(-1);
  std::size_t fed = 0;
  // Each piece ends exactly on a box boundary, at 20 and then at 136, with the next box's header
  // among the bytes at hand. The end of the `mdat` is left out, as the file itself ends there.
  for (const std::size_t boxEnd : {ftyp.size(), ftyp.size() + kMovie.size()}) {
    // Pieces must follow one another without a gap, as the finder keeps its place between calls. A
    // verdict other than Going would make the next feed meaningless, so the test stops there.
    ASSERT_EQ(finder->Feed(std::span(file).subspan(fed, boxEnd - fed), Following(file, boxEnd))
                  .verdict,
              Verdict::Going);
    fed = boxEnd;
    EXPECT_TRUE(finder->KnowsEnd()) << "after " << fed << " bytes";
  }
}

}  // namespace
}  // namespace salvorin::testing
