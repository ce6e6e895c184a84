// ISO base media files: MP4, MOV, M4V and 3GP clips, HEIF and AVIF photos, Canon CR3 raws. They
// share one box structure; the brands of the leading `ftyp` box tell them apart, and old QuickTime
// movies, which have no `ftyp`, are known by the boxes they begin with.
#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>

#include "recovery/formats/IsoBoxes.h"
#include "recovery/kinds/BytesAtHand.h"
#include "recovery/kinds/Families.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::kinds {
namespace {

using Step = FileEndFinder::Step;
using Verdict = FileEndFinder::Verdict;

using formats::BoxHeader;
using formats::FourCc;
using formats::ReadBoxHeader;

template <std::size_t N>
bool OneOf(std::uint32_t type, const std::array<std::uint32_t, N>& types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Boxes that stand at the top of a file of this family.
constexpr std::array<std::uint32_t, 20> kTopLevelBoxes = {
    FourCc("ftyp"), FourCc("styp"), FourCc("moov"), FourCc("mdat"), FourCc("meta"),
    FourCc("free"), FourCc("skip"), FourCc("wide"), FourCc("moof"), FourCc("mfra"),
    FourCc("sidx"), FourCc("ssix"), FourCc("emsg"), FourCc("prft"), FourCc("uuid"),
    FourCc("pdin"), FourCc("pnot"), FourCc("PICT"), FourCc("imda"), FourCc("meco")};
// The boxes an old QuickTime movie, which has no `ftyp`, may begin with.
constexpr std::array<std::uint32_t, 5> kQuickTimeFirstBoxes = {
    FourCc("moov"), FourCc("mdat"), FourCc("wide"), FourCc("free"), FourCc("skip")};
// What a `moov` of such a movie begins with.
constexpr std::array<std::uint32_t, 8> kMovieFirstChildren = {
    FourCc("mvhd"), FourCc("cmov"), FourCc("trak"), FourCc("udta"),
    FourCc("iods"), FourCc("meta"), FourCc("prfl"), FourCc("mvex")};
// The boxes that index a file's media; without one, its end proves nothing.
constexpr std::array<std::uint32_t, 3> kIndexBoxes = {FourCc("moov"), FourCc("meta"),
                                                      FourCc("moof")};

// Two pieces of the source read as one: a header may straddle them.
class JoinedBytes {
 public:
  JoinedBytes(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second)
      : first_(first), second_(second) {}

  std::uint64_t size() const { return first_.size() + second_.size(); }

  // Copies `count` bytes from `offset` into `out`; false when the pieces end sooner.
  bool Copy(std::uint64_t offset, std::size_t count, std::uint8_t* out) const {
    if (offset > size() || count > size() - offset) return false;
    for (std::size_t i = 0; i < count; ++i) out[i] = At(offset + i);
    return true;
  }

  std::optional<std::uint32_t> BigEndian32At(std::uint64_t offset) const {
    std::array<std::uint8_t, 4> field{};
    if (!Copy(offset, field.size(), field.data())) return std::nullopt;
    return BigEndian32(field.data());
  }

 private:
  std::uint8_t At(std::uint64_t offset) const {
    return offset < first_.size() ? first_[offset] : second_[offset - first_.size()];
  }

  std::span<const std::uint8_t> first_;
  std::span<const std::uint8_t> second_;
};

bool IsPrintable(std::uint32_t type) {
  for (int shift = 0; shift < 32; shift += 8) {
    const auto c = static_cast<std::uint8_t>(type >> shift);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// ---- Which kind a file is, from its brands.

enum class Member { Mp4, Heic, Cr3 };

struct Identity {
  Member member;
  std::string_view extension;
};

struct BrandMeaning {
  std::uint32_t brand;
  Identity identity;
  bool generic;  // shared by several kinds of file: a compatible brand may say more
};

constexpr Identity kMp4{Member::Mp4, ".mp4"};
constexpr Identity kHeic{Member::Heic, ".heic"};
constexpr Identity kAvif{Member::Heic, ".avif"};

// Audio-only brands (M4A, M4B) are left out: their files are no clips.
constexpr std::array<BrandMeaning, 31> kBrands = {{
    {FourCc("crx "), {Member::Cr3, ".cr3"}, false},
    {FourCc("avif"), kAvif, false},
    {FourCc("avis"), kAvif, false},
    {FourCc("heic"), kHeic, false},
    {FourCc("heix"), kHeic, false},
    {FourCc("hevc"), kHeic, false},
    {FourCc("hevx"), kHeic, false},
    {FourCc("heim"), kHeic, false},
    {FourCc("heis"), kHeic, false},
    {FourCc("mif1"), kHeic, true},
    {FourCc("mif2"), kHeic, true},
    {FourCc("msf1"), kHeic, true},
    {FourCc("qt  "), {Member::Mp4, ".mov"}, false},
    {FourCc("M4V "), {Member::Mp4, ".m4v"}, false},
    {FourCc("M4VH"), {Member::Mp4, ".m4v"}, false},
    {FourCc("M4VP"), {Member::Mp4, ".m4v"}, false},
    {FourCc("isom"), kMp4, true},
    {FourCc("iso2"), kMp4, true},
    {FourCc("iso3"), kMp4, true},
    {FourCc("iso4"), kMp4, true},
    {FourCc("iso5"), kMp4, true},
    {FourCc("iso6"), kMp4, true},
    {FourCc("iso7"), kMp4, true},
    {FourCc("iso8"), kMp4, true},
    {FourCc("iso9"), kMp4, true},
    {FourCc("mp41"), kMp4, true},
    {FourCc("mp42"), kMp4, true},
    {FourCc("avc1"), kMp4, false},
    {FourCc("dash"), kMp4, false},
    {FourCc("MSNV"), kMp4, false},
    {FourCc("XAVC"), kMp4, false},
}};

std::optional<BrandMeaning> MeaningOf(std::uint32_t brand) {
  // 3gp4, 3gp6, 3g2a, 3ge6...: every 3GPP and 3GPP2 brand.
  if ((brand >> 16) == (FourCc("3g  ") >> 16))
    return BrandMeaning{brand, {Member::Mp4, ".3gp"}, false};
  for (const BrandMeaning& meaning : kBrands)
    if (meaning.brand == brand) return meaning;
  return std::nullopt;
}

constexpr std::uint64_t kLongestFtyp = 4096;

// The kind a file that begins with an `ftyp` box is: its major brand's, or a compatible brand's
// when the major one is shared by several kinds. The box after it must be one of the family's.
std::optional<Identity> IdentifyByBrands(const JoinedBytes& file) {
  const std::optional<BoxHeader> ftyp = ReadBoxHeader(file, 0);
  if (!ftyp || ftyp->size < 16 || ftyp->size % 4 != 0 || ftyp->size > kLongestFtyp)
    return std::nullopt;
  const std::optional<BoxHeader> next = ReadBoxHeader(file, ftyp->size);
  if (!next || next->type == FourCc("ftyp") || !OneOf(next->type, kTopLevelBoxes) ||
      (!next->RunsToEnd() && !next->HoldsItsHeader()))
    return std::nullopt;
  // The box after it is in sight, so the whole `ftyp` is.
  const std::optional<BrandMeaning> major = MeaningOf(*file.BigEndian32At(8));
  if (!major) return std::nullopt;
  if (!major->generic) return major->identity;
  for (std::uint64_t at = 16; at < ftyp->size; at += 4) {
    const std::optional<BrandMeaning> compatible = MeaningOf(*file.BigEndian32At(at));
    if (compatible && !compatible->generic) return compatible->identity;
  }
  return major->identity;
}

// Whether the `moov` box at `at` begins as a movie's does.
bool BeginsAsMovie(const JoinedBytes& file, std::uint64_t at, const BoxHeader& moov) {
  const std::optional<BoxHeader> child = ReadBoxHeader(file, at + moov.headerLength);
  return child && OneOf(child->type, kMovieFirstChildren) && child->HoldsItsHeader() &&
         child->size <= moov.size - moov.headerLength;
}

// The most boxes passed over before an old movie's `moov`.
constexpr int kBoxesBeforeMovie = 8;

// An old QuickTime movie, which has no `ftyp`: boxes of its first kinds up to a `moov` that begins
// as a movie's does. A leading `moov` must be followed by another such box or by the source's end,
// so that the `moov` closing a file with `ftyp`, which may begin a sector, starts no file.
bool IsQuickTimeMovie(const JoinedBytes& file, bool sourceEnds) {
  bool leadingMovie = false;
  std::uint64_t at = 0;
  for (int box = 0; box < kBoxesBeforeMovie; ++box) {
    const std::optional<BoxHeader> header = ReadBoxHeader(file, at);
    if (!header) return leadingMovie && sourceEnds && at == file.size();
    if (!OneOf(header->type, kQuickTimeFirstBoxes) || !header->HoldsItsHeader()) return false;
    if (leadingMovie) return true;
    if (header->type == FourCc("moov")) {
      if (!BeginsAsMovie(file, at, *header)) return false;
      if (box > 0) return true;
      leadingMovie = true;
    }
    if (header->size > file.size() - at) return false;
    at += header->size;
  }
  return false;
}

std::optional<Identity> IdentifyFile(const std::uint8_t* sector,
                                     std::span<const std::uint8_t> following) {
  const std::span<const std::uint8_t> inSight = InSight(following);
  const JoinedBytes file({sector, static_cast<std::size_t>(kSectorSize)}, inSight);
  if (Holds(sector, 4, "ftyp")) return IdentifyByBrands(file);
  if (IsQuickTimeMovie(file, inSight.size() < kLookahead)) return Identity{Member::Mp4, ".mov"};
  return std::nullopt;
}

// ---- Where a file ends.

// An unknown box is judged by the box after it only when that box's type lies within kLookahead
// bytes of its start, which the scan always shows with the sector the box starts in: the answer
// then never depends on how many more bytes are at hand.
constexpr std::uint64_t kLongestUnknownBox = kLookahead - 8;

// Walks the top-level boxes by their sizes (64-bit ones too), so that a fragmented file goes on
// through its `moof` and `mdat` pairs to its last box. The file ends where the bytes after a box
// are no box of it: a box of a known type, or one of another printable type that the structure
// visibly resumes after. A file's second `ftyp` or `moov` is the next file's. A box running to the
// file's end (size 0) or past the source, and a file without a `moov`, `meta` or `moof` that
// indexes its media, cannot be followed. Headers not at hand yet are waited for.
class IsoEndFinder final : public FileEndFinder {
 public:
  explicit IsoEndFinder(std::int64_t roomOnSource) : room_(roomOnSource), atHand_(roomOnSource) {}

  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> following) override {
    atHand_.Feed(bytes, following);
    while (next_ <= atHand_.End()) {
      const Outcome outcome = TakeBoxAt();
      if (outcome == Outcome::Waits) break;
      if (outcome == Outcome::Broken) return {Verdict::Broken, 0};
      if (outcome == Outcome::FileEnds)
        return {indexed_ ? Verdict::Ended : Verdict::Broken, atHand_.UsedUpTo(next_)};
    }
    return {Verdict::Going, bytes.size()};
  }

  bool KnowsEnd() const override { return next_ > atHand_.End(); }

 private:
  enum class Outcome { Taken, FileEnds, Broken, Waits };

  // Decides on the box at next_.
  Outcome TakeBoxAt() {
    if (next_ > 0 && atHand_.SourceEndsBy(next_)) return Outcome::FileEnds;
    if (!box_) box_ = ReadBoxHeader(atHand_, next_);
    if (!box_) return NoHeader();
    const Outcome outcome = next_ == 0 ? TakeFirstBox(*box_) : TakeLaterBox(*box_);
    if (outcome != Outcome::Waits) box_.reset();
    return outcome;
  }

  // Bytes that the source's end keeps from being at hand hold no box.
  Outcome NoHeader() const {
    if (!atHand_.SourceEndInSight()) return Outcome::Waits;
    return next_ == 0 ? Outcome::Broken : Outcome::FileEnds;
  }

  Outcome TakeFirstBox(const BoxHeader& box) {
    const bool first = box.type == FourCc("ftyp") || OneOf(box.type, kQuickTimeFirstBoxes);
    return first && Take(box) ? Outcome::Taken : Outcome::Broken;
  }

  Outcome TakeLaterBox(const BoxHeader& box) {
    if (box.type == FourCc("ftyp") || (box.type == FourCc("moov") && movieSeen_))
      return Outcome::FileEnds;
    if (OneOf(box.type, kTopLevelBoxes)) return Take(box) ? Outcome::Taken : Outcome::Broken;
    const Outcome outcome = JudgeUnknownBox(box);
    if (outcome != Outcome::Taken) return outcome;
    return Take(box) ? Outcome::Taken : Outcome::FileEnds;
  }

  // A box of a type not known here is the file's when a known box follows it in sight, or the
  // source's end; else it is what lies after the file.
  Outcome JudgeUnknownBox(const BoxHeader& box) const {
    if (!IsPrintable(box.type) || !box.HoldsItsHeader() || box.size > kLongestUnknownBox)
      return Outcome::FileEnds;
    if (room_ >= 0 && next_ + box.size == static_cast<std::uint64_t>(room_)) return Outcome::Taken;
    std::array<std::uint8_t, 8> after{};
    if (!atHand_.Copy(next_ + box.size, after.size(), after.data())) return NoHeader();
    const std::uint32_t type = BigEndian32(after.data() + 4);
    const bool known = type != FourCc("ftyp") && OneOf(type, kTopLevelBoxes);
    return known ? Outcome::Taken : Outcome::FileEnds;
  }

  // False when the box cannot be: smaller than its header, running to the file's end, or past the
  // source.
  bool Take(const BoxHeader& box) {
    if (!box.HoldsItsHeader() || box.size > kFarthest - next_) return false;
    const std::uint64_t end = next_ + box.size;
    if (room_ >= 0 && end > static_cast<std::uint64_t>(room_)) return false;
    next_ = end;
    indexed_ = indexed_ || OneOf(box.type, kIndexBoxes);
    movieSeen_ = movieSeen_ || box.type == FourCc("moov");
    return true;
  }

  static constexpr auto kFarthest =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

  std::int64_t room_;
  BytesAtHand atHand_;
  std::uint64_t next_ = 0;  // where the box after the last one taken begins
  std::optional<BoxHeader> box_;  // the header at next_, read while its box waits to be judged
  bool indexed_ = false;
  bool movieSeen_ = false;
};

struct MemberFacts {
  Member member;
  std::string_view name;
  std::string_view description;
  std::string_view extensions;
  FileClass fileClass;
  Decoder decoder;
  OwnDate date;
};

class IsoMediaKind final : public Kind {
 public:
  explicit IsoMediaKind(const MemberFacts& facts) : facts_(facts) {}

  std::string_view Name() const override { return facts_.name; }
  std::string_view Description() const override { return facts_.description; }
  std::string_view Extensions() const override { return facts_.extensions; }
  FileClass Class() const override { return facts_.fileClass; }
  Decoder DecodedBy() const override { return facts_.decoder; }
  OwnDate DatedBy() const override { return facts_.date; }
  // A clip is rebuilt by its index; a HEIF photo's and a CR3's items are left as found.
  Rebuild RebuiltBy() const override {
    return facts_.fileClass == FileClass::Clip ? Rebuild::SampleIndex : Rebuild::None;
  }
  // 'f' for `ftyp`; old movies begin with `moov`, `mdat`, `wide`, `free` or `skip`.
  std::vector<ByteProbe> Probes() const override {
    if (facts_.member == Member::Mp4) return {{4, 'f'}, {4, 'm'}, {4, 'w'}, {4, 's'}};
    return {{4, 'f'}};
  }
  std::string_view Identify(const std::uint8_t* sector,
                            std::span<const std::uint8_t> following) const override {
    const std::optional<Identity> identity = IdentifyFile(sector, following);
    return identity && identity->member == facts_.member ? identity->extension : "";
  }
  std::unique_ptr<FileEndFinder> MakeEndFinder(std::int64_t roomOnSource) const override {
    return std::make_unique<IsoEndFinder>(roomOnSource);
  }

 private:
  MemberFacts facts_;
};

}  // namespace

KindList IsoMediaKinds() {
  static const IsoMediaKind mp4({Member::Mp4, "mp4", "MP4, MOV, M4V and 3GP clips",
                                 ".mp4 .m4v .mov .3gp", FileClass::Clip,
                                 Decoder::QuickTimeClip, OwnDate::MovieHeader});
  static const IsoMediaKind heic(
      {Member::Heic, "heic", "HEIF and AVIF photos", ".heic .avif", FileClass::Photo,
       Decoder::Heif, OwnDate::None});
  static const IsoMediaKind cr3({Member::Cr3, "cr3", "Canon CR3 raws", ".cr3", FileClass::Raw,
                                 Decoder::Raw, OwnDate::None});
  return {&mp4, &heic, &cr3};
}

}  // namespace salvorin::recovery::kinds
