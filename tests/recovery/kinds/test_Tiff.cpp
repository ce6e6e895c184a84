// TIFF pictures and the TIFF-based raws: the kind from the file's own directory, and the end from
// every region its directories point to. Real camera files, ImageMagick's TIFFs, and made-up
// directories for what a damaged card holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Noise.h"
#include "KindTesting.h"
#include "MadeFiles.h"
#include "TempDir.h"
#include "recovery/kinds/Families.h"

namespace salvorin::testing {
namespace {

using recovery::FileEndFinder;
using recovery::Kind;
using recovery::kinds::TiffKinds;
using Verdict = FileEndFinder::Verdict;
namespace kind_tests = recovery::kinds::kind_tests;

constexpr std::size_t kSector = 512;

std::string Sample(const std::string& name) {
  return ReadAll(std::string(std::getenv("SALVORIN_FIXTURES")) + "/samples/" + name);
}

// The span points into `text` and copies nothing, so the string must outlive it.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const Kind& KindNamed(std::string_view name) {
  for (const Kind* kind : TiffKinds())
    if (kind->Name() == name) return *kind;
  throw std::invalid_argument(std::string(name));
}

// Every kind of the family that takes the file's first sector, as "name extension".
std::vector<std::string> Takers(std::string file) {
  // Identify takes a whole sector through a bare pointer, and subspan(kSector) needs at least that
  // many bytes, so a short file is filled up with zeros.
  file.resize(std::max(file.size(), kSector));
  const auto bytes = Bytes(file);
  std::vector<std::string> takers;
  for (const Kind* kind : TiffKinds()) {
    const std::string_view extension = kind->Identify(bytes.data(), bytes.subspan(kSector));
    // An empty extension means the kind refuses the file. The name is kept beside the extension
    // because one kind can give several, as arw gives .arw and .sr2.
    if (!extension.empty())
      takers.push_back(std::string(kind->Name()) + " " + std::string(extension));
  }
  return takers;
}

using kind_tests::Outcome;

// Outcomes are compared whole, so a broken file matches this only when its position is 0 as well.
const Outcome kBroken{Verdict::Broken, 0};

// Feeds `source`, as the file's bytes from its first, in pieces of `piece` bytes; the room on the
// source is all of it.
Outcome FindEnd(const Kind& kind, const std::string& source, std::size_t piece = kSector) {
  return kind_tests::FeedInPieces(kind, {source.begin(), source.end()}, piece,
                                  static_cast<std::int64_t>(source.size()));
}

// Pieces of 1 split every number of a directory, 7 shares no factor with its 12-byte entries, and
// 1 << 20 gives most of the test files in one go.
constexpr std::size_t kPieces[] = {1, 7, kSector, 4096, 1 << 20};

// The noise gives the finder room to run past the end, so it has to stop at `end` by what the
// directories say. Its seed is the file's size, which keeps a failure repeatable.
void ExpectEndInEveryPiece(const Kind& kind, const std::string& file, std::size_t end) {
  const std::string source = file + Noise(5000, static_cast<unsigned>(file.size()));
  for (const std::size_t piece : kPieces)
    EXPECT_EQ(FindEnd(kind, source, piece), (Outcome{Verdict::Ended, end}))
        << "pieces of " << piece;
  EXPECT_EQ(kind_tests::FeedEveryWay(kind, {source.begin(), source.end()},
                                     static_cast<std::int64_t>(source.size())),
            (Outcome{Verdict::Ended, end}));
}

// A TIFF of one directory at offset 8, with its values after it and the picture's data last.
class TiffWriter {
 public:
  // The byte order holds for each number the writer makes and picks the default header. Magic
  // replaces only the header's first four bytes, so a caller that passes "MMOR" must also ask for
  // big-endian numbers.
  explicit TiffWriter(bool little = true) : little_(little) {}

  std::string U16(std::uint32_t v) const { return Number(v, 2); }
  std::string U32(std::uint32_t v) const { return Number(v, 4); }

  TiffWriter& Magic(std::string magic) {
    magic_ = std::move(magic);
    return *this;
  }
  // Neither the count nor the type is checked against the value, which lets a test declare a count
  // that its bytes do not match. Entries are written in the order of the calls, not sorted by tag.
  TiffWriter& Field(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string value) {
    fields_.push_back({tag, type, count, std::move(value)});
    return *this;
  }
  TiffWriter& Short(std::uint16_t tag, std::uint32_t v) { return Field(tag, 3, 1, U16(v)); }
  TiffWriter& Long(std::uint16_t tag, std::uint32_t v) { return Field(tag, 4, 1, U32(v)); }
  // The count includes the closing NUL: "NIKON" is written with a count of 6, too long for the
  // entry itself.
  TiffWriter& Ascii(std::uint16_t tag, const std::string& text) {
    return Field(tag, 2, static_cast<std::uint32_t>(text.size() + 1), text + '\0');
  }
  // One strip of `length` bytes after the values.
  TiffWriter& Strip(std::uint32_t length) {
    // Strip(0) still writes both strip entries, with a length of 0, since only an unset strip
    // leaves them out.
    strip_ = length;
    return *this;
  }
  TiffWriter& Next(std::uint32_t offset) {
    next_ = offset;
    return *this;
  }

  // Adds up the 8-byte header, the 2-byte entry count, 12 bytes an entry and the 4-byte offset of
  // the next directory. Two fields give 8 + 2 + 24 + 4 = 38, and a strip's two entries make it 62.
  // The result moves with each added field, so ask only once all of them are in.
  std::uint32_t ValuesAt() const {
    return static_cast<std::uint32_t>(8 + 2 + 12 * (fields_.size() + (strip_ ? 2 : 0)) + 4);
  }

  std::string Build() const {
    std::string values;
    std::string entries;
    const auto add = [&](const FieldValue& f) {
      std::string field = f.value;
      // A value of up to four bytes sits in the entry, padded with zeros at its end; a longer one
      // goes to the values area and the entry holds its offset. A test can therefore plant any
      // offset by passing U32(offset) as the value.
      if (field.size() > 4) {
        field = U32(ValuesAt() + static_cast<std::uint32_t>(values.size()));
        values += f.value;
      }
      field.resize(4, '\0');
      entries += U16(f.tag) + U16(f.type) + U32(f.count) + field;
    };
    for (const FieldValue& f : fields_) add(f);
    // The strip's place is fixed before its own entries are added. That holds because both are
    // four bytes long and add nothing to `values`, and ValuesAt counts them already.
    const std::uint32_t stripAt = ValuesAt() + static_cast<std::uint32_t>(values.size());
    if (strip_) {
      add({0x0111, 4, 1, U32(stripAt)});
      add({0x0117, 4, 1, U32(*strip_)});
    }
    const std::string count = U16(static_cast<std::uint32_t>(entries.size() / 12));
    // The length of 4 is given because both headers hold a NUL, at which a plain C string would
    // stop.
    const std::string magic =
        !magic_.empty() ? magic_ : std::string(little_ ? "II*\0" : "MM\0*", 4);
    return magic + U32(8) + count + entries + U32(next_) + values +
           std::string(strip_.value_or(0), 'x');
  }

 private:
  struct FieldValue {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::string value;
  };

  // Lays out the low `size` bytes of `v`: 0x0111 in two bytes becomes 11 01 in little-endian order
  // and 01 11 in big-endian.
  std::string Number(std::uint32_t v, int size) const {
    std::string out;
    for (int i = 0; i < size; ++i) {
      const int shift = little_ ? 8 * i : 8 * (size - 1 - i);
      out += static_cast<char>((v >> shift) & 0xFF);
    }
    return out;
  }

  bool little_;
  std::string magic_;
  std::vector<FieldValue> fields_;
  std::optional<std::uint32_t> strip_;
  // 0 marks the last directory of the chain.
  std::uint32_t next_ = 0;
};

// A small picture's directory as a camera's IFD0 would begin.
TiffWriter Picture(bool little = true) {
  // Without the width, 0x0100, a plain TIFF is not taken at all, as the test of rejected headers
  // shows. Built as it is, this picture is 38 bytes long, with no values after its directory.
  TiffWriter writer(little);
  writer.Short(0x0100, 160).Short(0x0101, 120);
  return writer;
}

TEST(TiffKinds, TakeEachCameraSampleAsItsOwnKindOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"CanonRaw.cr2", "cr2 .cr2"},
      {"DNG.dng", "dng .dng"},
      {"Nikon.nef", "nef .nef"},
      {"Panasonic.rw2", "rw2 .rw2"},
  };
  for (const auto& [file, taker] : cases)
    EXPECT_EQ(Takers(Sample(file)), std::vector<std::string>{taker}) << file;
}

TEST(TiffKinds, TakeNoOtherSample) {
  for (const char* file : {"FujiFilm.raf", "CanonRaw.cr3", "PNG.png", "RIFF.wav", "QuickTime.mov"})
    EXPECT_TRUE(Takers(Sample(file)).empty()) << file;
}

TEST(TiffKinds, NameTheKindByTheHeaderTheDngVersionAndTheMaker) {
  const auto withMake = [](const std::string& make, const std::string& model = "X") {
    return Picture().Ascii(0x010F, make).Ascii(0x0110, model).Build();
  };
  // The cases pin which sign wins. The DNG version beats a known maker's name, the model splits
  // .arw from .sr2 within one kind, the header's own magic is enough for orf, and a maker without
  // a kind in the family leaves the file a plain tif.
  const std::pair<std::string, const char*> cases[] = {
      {withMake("NIKON CORPORATION"), "nef .nef"},
      {withMake("SONY", "ILCE-7M3"), "arw .arw"},
      {withMake("SONY", "DSC-R1"), "arw .sr2"},
      {withMake("PENTAX Corporation"), "pef .pef"},
      {withMake("RICOH IMAGING COMPANY, LTD."), "pef .pef"},
      {withMake("Canon"), "tif .tif"},
      {withMake("Apple"), "tif .tif"},
      {Picture().Build(), "tif .tif"},
      {Picture(false).Ascii(0x010F, "NIKON").Build(), "nef .nef"},
      {Picture().Ascii(0x010F, "NIKON").Field(0xC612, 1, 4, std::string("\1\4\0\0", 4)).Build(),
       "dng .dng"},
      {Picture().Magic("IIRO").Build(), "orf .orf"},
      {Picture(false).Magic("MMOR").Build(), "orf .orf"},
      {Picture().Magic("IIRS").Build(), "orf .orf"},
      {TiffWriter().Magic(std::string("IIU\0", 4)).Ascii(0x010F, "LEICA").Build(), "rw2 .rwl"},
  };
  for (const auto& [file, taker] : cases)
    EXPECT_EQ(Takers(file), std::vector<std::string>{taker}) << taker;
}

TEST(TiffKinds, TakeATiffWhoseFirstDirectoryIsOutOfReachAsPlainTiff) {
  std::string file = TiffWriter().Build();
  // 1 << 20 lies far past the one sector handed over, so neither a maker nor a DNG version can be
  // read.
  file.replace(4, 4, TiffWriter().U32(1 << 20));
  EXPECT_EQ(Takers(file), std::vector<std::string>{"tif .tif"});
}

// A DNG of a maker whose own raws the family knows, laid out so that its first directory crosses
// the first sector's end: the maker's name before the directory, the image width and the DNG
// version its last entries.
std::string DngOfAMakerAcrossTheFirstSector() {
  // Used only to encode numbers; the directory is put together by hand because TiffWriter places
  // it at offset 8, where the maker's name has to go.
  const TiffWriter w;
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                         std::string value) {
    return w.U16(tag) + w.U16(type) + w.U32(count) + value;
  };
  // With the directory at 14 its entries begin at 16, and 1 + 40 of them fill the bytes up to 508.
  // The width's entry then spans 508 to 520, across the sector's end at 512, and the DNG version
  // follows at 520.
  constexpr std::uint16_t kOtherEntries = 40;
  std::string entries = entry(0x010F, 2, 6, w.U32(8));
  for (std::uint16_t i = 0; i < kOtherEntries; ++i) entries += entry(0x9000 + i, 3, 1, w.U32(i));
  entries += entry(0x0100, 3, 1, w.U32(160)) + entry(0xC612, 1, 4, std::string("\1\4\0\0", 4));
  return std::string("II*\0", 4) + w.U32(14) + std::string("NIKON\0", 6) +
         w.U16(kOtherEntries + 3) + entries + w.U32(0) + Noise(kSector, 5);
}

// Where the bytes at hand stop inside the first directory (past kLookahead, or at the source's
// end), the file is no other kind than its own: its own, or plain tif.
TEST(TiffKinds, NameNoOtherKindFromADirectoryCutShort) {
  const std::string files[] = {DngOfAMakerAcrossTheFirstSector(), Sample("DNG.dng"),
                               Sample("Nikon.nef"), Sample("CanonRaw.cr2")};
  for (const std::string& file : files) {
    const std::vector<std::string> whole = Takers(file);
    // Tries each length from one sector up to four, or to the file's end. In the made DNG a cut
    // before byte 532 shows the NIKON name but not the whole DNG version, and to answer nef there
    // would be wrong.
    for (std::size_t end = kSector; end < std::min<std::size_t>(file.size(), 4 * kSector); ++end) {
      const std::vector<std::string> cut = Takers(file.substr(0, end));
      EXPECT_TRUE(cut == whole || cut == std::vector<std::string>{"tif .tif"})
          << ::testing::PrintToString(whole) << " cut at " << end << ": "
          << ::testing::PrintToString(cut);
    }
  }
}

// A maker named past the bytes the scan shows with the first sector is not read, however many
// more are at hand.
TEST(TiffKinds, ReadTheMakerOnlyInWhatTheScanShows) {
  const TiffWriter w;
  // The directory begins 8 bytes past the first sector and the lookahead together, so nothing of
  // it is shown.
  const auto directory = static_cast<std::uint32_t>(8 + recovery::kLookahead + kSector);
  // The maker's name sits 30 bytes after the directory's start: 2 for the count, 24 for two
  // entries and 4 for the next offset. The directory is well formed, so only its distance keeps
  // the nef kind from taking the file.
  const std::string file = std::string("II*\0", 4) + w.U32(directory) +
                           Noise(directory - 8, 6) + w.U16(2) + w.U16(0x0100) + w.U16(3) +
                           w.U32(1) + w.U32(160) + w.U16(0x010F) + w.U16(2) + w.U32(6) +
                           w.U32(directory + 30) + w.U32(0) + std::string("NIKON\0", 6);
  const kind_tests::Bytes bytes(file.begin(), file.end());
  EXPECT_EQ(kind_tests::IdentifyAsTheScanShows(KindNamed("tif"), bytes), ".tif");
  EXPECT_EQ(kind_tests::IdentifyAsTheScanShows(KindNamed("nef"), bytes), "");
}

TEST(TiffKinds, RejectHeadersWithoutAPlausibleDirectory) {
  const TiffWriter writer;
  std::string pointsIntoHeader = Picture().Build();
  // Offset 4 lies inside the 8-byte header, where no directory can begin.
  pointsIntoHeader.replace(4, 4, writer.U32(4));
  std::string noEntries = Picture().Build();
  noEntries.replace(8, 2, writer.U16(0));
  const std::string unknownType = Picture().Field(0x0112, 99, 1, "").Build();
  const std::string noImageWidth = TiffWriter().Short(0x0001, 1).Short(0x0002, 2).Build();
  // The header and the count of 5 are plausible here, and only the noise in place of the entries
  // gives the file away.
  const std::string garbledEntries =
      std::string("II*\0", 4) + writer.U32(8) + writer.U16(5) + Noise(kSector, 2);
  for (const std::string& file : {pointsIntoHeader, noEntries, unknownType, noImageWidth,
                                  garbledEntries, Noise(kSector, 1)})
    EXPECT_TRUE(Takers(file).empty());
}

TEST(TiffEnds, CameraSamplesEndWhereTheirDirectoriesSay) {
  const auto cr2 = Sample("CanonRaw.cr2");
  // The last 18 bytes of this sample lie outside what its directories name, so the expected end
  // comes before them.
  ExpectEndInEveryPiece(KindNamed("cr2"), cr2, cr2.size() - 18);
  const auto dng = Sample("DNG.dng");
  ExpectEndInEveryPiece(KindNamed("dng"), dng, dng.size());
  const auto nef = Sample("Nikon.nef");
  ExpectEndInEveryPiece(KindNamed("nef"), nef, nef.size());
}

TEST(TiffEnds, CutOrStrippedFilesAreBroken) {
  const std::pair<const char*, const char*> cases[] = {
      {"CanonRaw.cr2", "cr2"}, {"DNG.dng", "dng"}, {"Nikon.nef", "nef"}};
  for (const auto& [name, kind] : cases) {
    const std::string file = Sample(name);
    EXPECT_EQ(FindEnd(KindNamed(kind), file.substr(0, file.size() - 100)), kBroken) << name;
  }
  // Fed uncut, the sample still breaks, although the rw2 kind takes its first sector: being
  // identified says nothing about the end.
  EXPECT_EQ(FindEnd(KindNamed("rw2"), Sample("Panasonic.rw2")), kBroken);
}

// ImageMagick writes the directory after the picture's data, with the values that do not fit in
// it after the directory: the end finder waits for the directory and gathers them as they pass.
TEST(TiffEnds, ImageMagickTiffsEndExactly) {
  SKIP_WITHOUT_MAKERS();
  const TempDir dir;
  // The cases vary byte order, strips against tiles, and size. 700 x 700 pixels of three samples
  // are at least 1470000 bytes uncompressed, more than 1 << 20, so the directory comes late. In
  // "pages", 100 rows at 7 a strip ask for 15 strips a page, whose lists cannot fit in their
  // entries.
  const std::pair<const char*, const char*> cases[] = {
      {"small", "-size 120x80 gradient:red-blue -compress lzw"},
      {"little", "-size 300x200 gradient:red-blue"},
      {"big", "-size 300x200 gradient:red-blue -define tiff:endian=msb"},
      {"tiled", "-size 300x200 plasma:fractal -define tiff:tile-geometry=64x64"},
      {"tiled-big",
       "-size 300x200 plasma:fractal -define tiff:tile-geometry=64x64 "
       "-define tiff:endian=msb"},
      {"past-head", "-size 700x700 plasma:fractal -define tiff:endian=msb"},
      {"pages", "-size 200x100 gradient:red-blue plasma:fractal -define tiff:rows-per-strip=7"},
  };
  for (const auto& [name, options] : cases) {
    const std::string path = dir / (std::string(name) + ".tif");
    ASSERT_EQ(RunMaker(dir, "convert " + std::string(options) + " " + path), std::nullopt);
    const std::string file = ReadAll(path);
    EXPECT_EQ(Takers(file), std::vector<std::string>{"tif .tif"}) << name;
    ExpectEndInEveryPiece(KindNamed("tif"), file, file.size());
    EXPECT_EQ(FindEnd(KindNamed("tif"), file.substr(0, file.size() - 1)), kBroken) << name;
  }
}

TEST(TiffEnds, ADirectoryStillAheadDeclaresTheFileGoesOn) {
  const std::string file = Picture().Strip(3000).Build();
  // Appends a second directory, without its header, and points the header at it. It needs no
  // offsets adjusted because its values all sit in its entries. The first directory is no longer
  // referred to, so the file ends with the second one, at 3062 + 30 = 3092.
  std::string atEnd = file + Picture().Build().substr(8);
  atEnd.replace(4, 4, TiffWriter().U32(static_cast<std::uint32_t>(file.size())));
  const auto finder = KindNamed("tif").MakeEndFinder(-1);
  EXPECT_EQ(finder->Feed(Bytes(atEnd).first(kSector), {}).verdict, Verdict::Going);
  // The header alone places the directory at 3062, so after 512 bytes the finder already knows
  // that the file goes on.
  EXPECT_TRUE(finder->KnowsEnd());
  ExpectEndInEveryPiece(KindNamed("tif"), atEnd, atEnd.size());
}

// A directory after its own lists of strips, `gap` bytes into the file, and the strips after it.
std::string StripListsBehindTheirDirectory(std::size_t gap) {
  const TiffWriter w;
  // The lists take 16 bytes, two offsets and then two lengths of four bytes each, and the
  // directory 2 + 4 * 12 + 4 = 54. A gap of 3000 puts the lists at 3008, the directory at 3024 and
  // the strips at 3078, which makes a file of 5078 bytes.
  const auto lists = static_cast<std::uint32_t>(8 + gap);
  const std::uint32_t directory = lists + 16;
  const std::uint32_t strips = directory + 2 + 4 * 12 + 4;
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                         std::string value) {
    return w.U16(tag) + w.U16(type) + w.U32(count) + value;
  };
  return std::string("II*\0", 4) + w.U32(directory) + std::string(gap, 'g') + w.U32(strips) +
         w.U32(strips + 1000) + w.U32(1000) + w.U32(1000) + w.U16(4) +
         entry(0x0100, 3, 1, w.U16(10) + w.U16(0)) + entry(0x0101, 3, 1, w.U16(10) + w.U16(0)) +
         entry(0x0111, 4, 2, w.U32(lists)) + entry(0x0117, 4, 2, w.U32(lists + 8)) + w.U32(0) +
         std::string(2000, 's');
}

TEST(TiffEnds, ValuesBehindTheirDirectoryAreReadFromTheKeptHead) {
  // The finder learns where the lists are only from the directory at 3024, when in small pieces
  // they have already gone by.
  const std::string file = StripListsBehindTheirDirectory(3000);
  ExpectEndInEveryPiece(KindNamed("tif"), file, file.size());
}

TEST(TiffEnds, ValuesBehindTheirDirectoryPastTheKeptHeadBreakTheFileInEveryPiece) {
  const std::string file = StripListsBehindTheirDirectory((1u << 20) + 1000);
  // In pieces of 1 << 20 the second piece holds both the lists and the directory, while in small
  // ones the lists are long gone. The verdict must be the same, so it cannot depend on what the
  // current piece happens to hold.
  for (const std::size_t piece : kPieces)
    EXPECT_EQ(FindEnd(KindNamed("tif"), file, piece), kBroken);
}

// What a damaged card may hold where a TIFF begins: each gives a verdict at once.
TEST(TiffEnds, HostileDirectoriesBreakOrEndSanely) {
  const TiffWriter w;
  // The next offset leads back to the directory itself at 8. Following it without noting the visit
  // would never finish.
  const std::string selfLoop = Picture().Strip(100).Next(8).Build();
  // Two sub-directory offsets both lead back to the first directory. They take 8 bytes, so they
  // are stored after it, and the file ends with them.
  const std::string subIfdsLoop = Picture().Field(0x014A, 4, 2, w.U32(8) + w.U32(8)).Build();
  const std::string exifPastSource = Picture().Long(0x8769, 1u << 30).Build();
  const std::string hugeValue = Picture().Field(0x9999, 7, 0xFFFFFFFF, w.U32(100)).Build();
  // The list would take 4 * 0x7FFFFFFF bytes, which does not fit in 32 bits, so its size needs
  // wider arithmetic to be seen as past the source.
  const std::string hugeStripList = Picture()
                                        .Field(0x0111, 4, 0x7FFFFFFF, w.U32(8))
                                        .Field(0x0117, 4, 0x7FFFFFFF, w.U32(8))
                                        .Build();
  // Two strip offsets stand against a single length, so the second strip has no known end.
  const std::string unevenStrips =
      Picture().Field(0x0111, 3, 2, w.U16(8) + w.U16(9)).Long(0x0117, 1).Build();
  const std::string stripWithoutLength = Picture().Long(0x0111, 8).Long(0x0117, 0).Build();
  const std::string offsetsWithoutLengths = Picture().Long(0x0111, 8).Build();
  std::string hugeCount = Picture().Build();
  // 65535 entries of 12 bytes would take 786420 bytes, far more than the source holds.
  hugeCount.replace(8, 2, w.U16(0xFFFF));
  // The first directory ends at 38 and each one after it is 6 bytes, a count of 0 and the offset
  // of the next. The 300 added ones follow each other without a repeat and the last closes the
  // chain with 0, so a check for loops alone would not stop it.
  const auto firstOfChain = static_cast<std::uint32_t>(Picture().Build().size());
  std::string chainPastTheCap = Picture().Next(firstOfChain).Build();
  for (int i = 1; i <= 300; ++i)
    chainPastTheCap +=
        w.U16(0) + w.U32(i == 300 ? 0 : static_cast<std::uint32_t>(chainPastTheCap.size() + 6));

  // The two loops still end, since every directory they name has been read by then; the other
  // cases break. Each is fed with 2000 bytes of noise after it, so the ends must be found short of
  // the source's end.
  const std::pair<std::string, Outcome> cases[] = {
      {selfLoop, {Verdict::Ended, selfLoop.size()}},
      {subIfdsLoop, {Verdict::Ended, subIfdsLoop.size()}},
      {exifPastSource, kBroken},
      {hugeValue, kBroken},
      {hugeStripList, kBroken},
      {unevenStrips, kBroken},
      {stripWithoutLength, kBroken},
      {offsetsWithoutLengths, kBroken},
      {hugeCount, kBroken},
      {chainPastTheCap, kBroken},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    for (const std::size_t piece : {std::size_t{1}, kSector})
      EXPECT_EQ(FindEnd(KindNamed("tif"), cases[i].first + Noise(2000, 3), piece),
                cases[i].second)
          << "case " << i << ", pieces of " << piece;
  // On a source of unknown size, the count alone gives it away.
  const auto finder = KindNamed("tif").MakeEndFinder(-1);
  // Ten bytes are just the header and the entry count, and no room is known to compare with, so
  // the count itself must be refused.
  EXPECT_EQ(finder->Feed(Bytes(hugeCount).first(10), {}).verdict, Verdict::Broken);
}

// A Nikon maker note holds a TIFF header of its own; its preview's offsets count from there.
TEST(TiffEnds, ANikonMakerNotesPreviewCountsAndItsWrongOffsetsAreDropped) {
  const TiffWriter w;
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                         std::uint32_t value) {
    return w.U16(tag) + w.U16(type) + w.U32(count) + w.U32(value);
  };
  constexpr std::uint32_t kPreviewLength = 1000;
  // The first 10 bytes are the note's own prefix, and offsets inside count from the TIFF header
  // after it. Its first directory runs from 8 to 38, where the preview's directory begins, and the
  // whole note is 78 bytes. Entry 0x0099 claims 64 bytes at 1 << 30, which must be dropped without
  // breaking the file.
  const auto noteOfPreviewAt = [&](std::uint32_t preview) {
    return std::string("Nikon\0\x02\x10\0\0", 10) + std::string("II*\0", 4) + w.U32(8) + w.U16(2) +
           entry(0x0011, 4, 1, 38) + entry(0x0099, 7, 64, 1u << 30) + w.U32(0) + w.U16(2) +
           entry(0x0201, 4, 1, preview) + entry(0x0202, 4, 1, kPreviewLength) + w.U32(0);
  };
  // A first build with a preview offset of 0 serves to measure the file. That works because the
  // note is equally long whatever offset it holds.
  TiffWriter writer = Picture();
  writer.Field(0x927C, 7, static_cast<std::uint32_t>(noteOfPreviewAt(0).size()),
               noteOfPreviewAt(0));
  // The note is the only value stored outside its entry, so it begins at ValuesAt(), 50, and its
  // inner header 10 bytes later at 60. The preview goes at 128, the end of the file so far, and is
  // written as 128 - 60 = 68.
  const std::uint32_t base = writer.ValuesAt() + 10;
  const auto withoutPreview = static_cast<std::uint32_t>(writer.Build().size());
  TiffWriter withNote = Picture();
  const std::string note = noteOfPreviewAt(withoutPreview - base);
  withNote.Field(0x927C, 7, static_cast<std::uint32_t>(note.size()), note);
  const std::string file = withNote.Build() + std::string(kPreviewLength, 'p');
  // Only the maker note names the preview, so an end at 1128 shows that its offsets were followed
  // from the note's own header. Counted from the file's start the preview would end at 1068.
  ExpectEndInEveryPiece(KindNamed("nef"), file, file.size());
}

}  // namespace
}  // namespace salvorin::testing
