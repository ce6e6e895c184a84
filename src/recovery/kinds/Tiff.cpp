// TIFF pictures and the camera raws built on TIFF: CR2, NEF, ARW, DNG, ORF, RW2, PEF. The kind
// comes from the file's own directory (its header, its DNG version, its maker); the end is the
// farthest byte that any of its directories points to.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recovery/formats/JoinedBytes.h"
#include "recovery/formats/TiffIfd.h"
#include "recovery/kinds/BytesAtHand.h"
#include "recovery/kinds/Families.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::kinds {
namespace {

using Step = FileEndFinder::Step;
using Verdict = FileEndFinder::Verdict;

using formats::IfdEntry;
using formats::TiffLayout;

// The file's first part is kept for directories that point back into it; values that lie ahead
// are gathered as they pass, up to a bound.
constexpr std::size_t kHeadBytes = 1u << 20;
constexpr std::size_t kMostGatheredBytes = 1u << 20;
constexpr std::uint32_t kMostListedValues = 1u << 17;

namespace tag {
constexpr std::uint16_t kNikonPreviewIfd = 0x0011;
constexpr std::uint16_t kImageWidth = 0x0100;
constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kModel = 0x0110;
constexpr std::uint16_t kStripOffsets = 0x0111;
constexpr std::uint16_t kStripByteCounts = 0x0117;
constexpr std::uint16_t kTileOffsets = 0x0144;
constexpr std::uint16_t kTileByteCounts = 0x0145;
constexpr std::uint16_t kJpegOffset = 0x0201;
constexpr std::uint16_t kJpegLength = 0x0202;
constexpr std::uint16_t kMakerNote = 0x927C;
constexpr std::uint16_t kDngVersion = 0xC612;
}  // namespace tag

bool IsOffsetType(std::uint16_t type) {
  return type == formats::tiff_type::kShort || type == formats::tiff_type::kLong;
}

// The index-th value of a list of SHORT or LONG (or IFD) values.
std::uint32_t ValueAt(const std::uint8_t* values, std::uint16_t type, std::size_t index,
                      ByteOrder order) {
  return type == formats::tiff_type::kShort ? order.U16(values + 2 * index)
                                            : order.U32(values + 4 * index);
}

// ---------------------------------------------------------------------------------------------
// The kind, from the sector and the bytes after it.

enum class Sort { Cr2, Nef, Arw, Dng, Orf, Rw2, Pef, Tif };

struct Identity {
  Sort sort;
  std::string_view extension;
};

// What IFD0 tells of the camera. `whole` is false when it, any of its entries or any of the texts
// they name lies past the bytes at hand.
struct Ifd0Facts {
  bool whole = false;
  bool hasImageWidth = false;
  bool dng = false;
  std::string make{};
  std::string model{};
};

// Null when IFD0 is no directory: no entries, too many, or a type TIFF does not know.
std::optional<Ifd0Facts> ReadIfd0(const formats::TiffReader& tiff) {
  constexpr std::size_t kLongestText = 32;
  const std::optional<formats::Ifd> ifd = tiff.Directory(tiff.Header().firstIfd);
  if (!ifd) return Ifd0Facts{};
  if (ifd->count == 0 || ifd->count > formats::kMostIfdEntries) return std::nullopt;
  Ifd0Facts facts;
  bool textsAtHand = true;
  for (std::size_t i = 0; i < ifd->entriesAtHand; ++i) {
    const IfdEntry entry = tiff.Entry(*ifd, i);
    if (formats::TiffTypeSize(entry.type) == 0) return std::nullopt;
    if (entry.tag == tag::kImageWidth) facts.hasImageWidth = true;
    if (entry.tag == tag::kDngVersion) facts.dng = true;
    if (entry.tag == tag::kMake || entry.tag == tag::kModel) {
      const std::optional<std::string> text = tiff.Text(entry, kLongestText);
      textsAtHand = textsAtHand && text.has_value();
      (entry.tag == tag::kMake ? facts.make : facts.model) = text.value_or("");
    }
  }
  facts.whole = ifd->entriesAtHand == ifd->count && textsAtHand;
  return facts;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) ==
                  std::toupper(static_cast<unsigned char>(b));
         });
}

// A plain TIFF header's raw, by the maker IFD0 names. Canon's TIFF raws without the CR2 header
// (the first EOS-1D bodies) were named .tif by the cameras themselves, so they stay tif.
Identity ByMaker(const Ifd0Facts& facts) {
  if (StartsWithNoCase(facts.make, "NIKON")) return {Sort::Nef, ".nef"};
  if (StartsWithNoCase(facts.make, "SONY"))
    return {Sort::Arw, StartsWithNoCase(facts.model, "DSC-R1") ? ".sr2" : ".arw"};
  if (StartsWithNoCase(facts.make, "PENTAX") || StartsWithNoCase(facts.make, "RICOH"))
    return {Sort::Pef, ".pef"};
  return {Sort::Tif, ".tif"};
}

// Null when the sector begins no file of the family. Only a whole IFD0 names a raw by its maker,
// and only a whole one without an image width turns the file away: where part of it lies past
// the bytes at hand (past kLookahead, or past the source's end), a plain TIFF header gives tif,
// the name that fits every file of the family, whatever those bytes hold.
std::optional<Identity> IdentifyTiff(const std::uint8_t* sector,
                                     std::span<const std::uint8_t> following) {
  const std::optional<formats::TiffReader> tiff = formats::TiffReader::Open(
      formats::JoinedBytes({sector, kSectorSize}, InSight(following)));
  if (!tiff || tiff->Header().firstIfd < formats::kTiffHeaderSize) return std::nullopt;
  const std::optional<Ifd0Facts> facts = ReadIfd0(*tiff);
  if (!facts) return std::nullopt;
  const TiffLayout layout = tiff->Header().layout;
  if (layout == TiffLayout::Orf) return Identity{Sort::Orf, ".orf"};
  if (layout == TiffLayout::Rw2)
    return Identity{Sort::Rw2, StartsWithNoCase(facts->make, "LEICA") ? ".rwl" : ".rw2"};
  if (facts->whole && !facts->hasImageWidth) return std::nullopt;
  if (Holds(sector, 8, "CR\x02\0")) return Identity{Sort::Cr2, ".cr2"};
  if (facts->dng) return Identity{Sort::Dng, ".dng"};
  if (!facts->whole) return Identity{Sort::Tif, ".tif"};
  return ByMaker(*facts);
}

// ---------------------------------------------------------------------------------------------
// The end, from the file's bytes as they pass.

// Maker notes are followed where they are directories, but loosely: a wrong offset in one drops
// that value, while anywhere else it breaks the file.
enum class Maker { None, Nikon, Other };

// Where a directory's offsets count from, in which byte order, and how strictly.
struct Context {
  ByteOrder order;
  std::uint64_t base = 0;  // a Nikon maker note counts from its own TIFF header
  Maker maker = Maker::None;
};

enum class Role { Chain, Leaf };  // a chain's next-directory pointer is followed

enum class Purpose {
  Header,
  Cr2Header,
  DirectoryCount,
  DirectoryEntries,
  DirectoryList,
  PairStarts,
  PairLengths,
  MakerNote
};

// Bytes of the file that the structure needs read, and what they are for.
struct Read {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  Purpose purpose = Purpose::Header;
  Context context{};
  Role role = Role::Leaf;             // directories and lists of them
  std::uint16_t type = 0;             // lists: the values' type
  std::uint32_t count = 0;            // lists: how many values
  std::size_t pair = 0;               // the pair a list of starts or lengths belongs to
  std::vector<std::uint8_t> bytes{};  // gathered so far
};

// A list of data offsets and the list of their lengths: strips, tiles, an embedded JPEG.
struct Pair {
  Context context;
  std::uint16_t startsType = 0;
  std::uint16_t lengthsType = 0;
  std::uint32_t count = 0;
  std::optional<std::vector<std::uint8_t>> starts{};
  std::optional<std::vector<std::uint8_t>> lengths{};
};

// The entries of one directory that give data as offsets and lengths.
struct DataLists {
  static constexpr std::uint16_t kStarts[] = {tag::kStripOffsets, tag::kTileOffsets,
                                              tag::kJpegOffset};
  static constexpr std::uint16_t kLengths[] = {tag::kStripByteCounts, tag::kTileByteCounts,
                                               tag::kJpegLength};
  std::optional<IfdEntry> starts[std::size(kStarts)];
  std::optional<IfdEntry> lengths[std::size(kStarts)];

  // Whether `entry` is one of them; only the embedded JPEG's in a maker note.
  bool Take(const IfdEntry& entry, Maker maker) {
    for (std::size_t i = maker == Maker::None ? 0 : 2; i < std::size(kStarts); ++i) {
      if (entry.tag == kStarts[i]) starts[i] = entry;
      if (entry.tag == kLengths[i]) lengths[i] = entry;
      if (entry.tag == kStarts[i] || entry.tag == kLengths[i]) return true;
    }
    return false;
  }
};

// Keeps a bounded head of the file and the reads still ahead; each read, once its bytes are at
// hand, may ask for more. The file ends once the bytes fed reach the farthest end known and no
// read is waiting. Every directory is read once, and there are at most formats::kMostIfds.
class TiffEndFinder final : public FileEndFinder {
 public:
  // `canonNotes`: the maker note is a plain directory at its value offset (Canon's), and the
  // CR2 header's raw directory is followed.
  TiffEndFinder(std::int64_t roomOnSource, bool canonNotes)
      : room_(roomOnSource), canonNotes_(canonNotes) {
    Gather(Read{.offset = 0, .length = formats::kTiffHeaderSize, .purpose = Purpose::Header});
  }

  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>) override {
    chunk_ = bytes;
    chunkStart_ = fed_;
    fed_ += bytes.size();
    KeepHead();
    while (!broken_ && TakeFirstPassed()) {
    }
    if (broken_) return {Verdict::Broken, 0};
    if (pending_.empty() && end_ <= fed_)
      return {Verdict::Ended, static_cast<std::size_t>(end_ - chunkStart_)};
    return {Verdict::Going, bytes.size()};
  }

  bool KnowsEnd() const override { return end_ > fed_ || !pending_.empty(); }

 private:
  void KeepHead() {
    if (head_.size() >= kHeadBytes || head_.size() != chunkStart_) return;
    const std::size_t n = std::min(chunk_.size(), kHeadBytes - head_.size());
    head_.insert(head_.end(), chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(n));
  }

  // Takes the waiting read that the bytes fed complete first, and what it asks for in turn;
  // false when none is complete. Reads are taken in the order of the file's bytes, whatever
  // pieces they came in, so the verdict does not depend on them.
  bool TakeFirstPassed() {
    auto first = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      Pass(*it);
      if (it->bytes.size() == it->length && (first == pending_.end() || End(*it) < End(*first)))
        first = it;
    }
    if (first == pending_.end()) return false;
    passed_ = End(*first);
    gathered_ -= first->length;
    ready_.push_back(std::move(*first));
    pending_.erase(first);
    while (!ready_.empty() && !broken_) {
      const Read read = std::move(ready_.front());
      ready_.pop_front();
      Take(read);
    }
    return true;
  }

  static std::uint64_t End(const Read& read) { return read.offset + read.length; }

  // Adds to a waiting read the bytes of this piece that it lacks.
  void Pass(Read& read) const {
    const std::uint64_t from = read.offset + read.bytes.size();
    const std::uint64_t to = std::min(End(read), fed_);
    if (from >= to) return;
    read.bytes.insert(read.bytes.end(),
                      chunk_.begin() + static_cast<std::ptrdiff_t>(from - chunkStart_),
                      chunk_.begin() + static_cast<std::ptrdiff_t>(to - chunkStart_));
  }

  // Asks for `read`'s bytes: those already passed from the kept head, the rest as they pass.
  void Gather(Read read) {
    if (!Within(read.offset, read.length, read.context)) return;
    if (read.offset < passed_) {
      const std::uint64_t until = std::min(End(read), passed_);
      if (until > head_.size()) return Fail(read.context);
      read.bytes.assign(head_.begin() + static_cast<std::ptrdiff_t>(read.offset),
                        head_.begin() + static_cast<std::ptrdiff_t>(until));
    }
    if (read.bytes.size() == read.length) {
      ready_.push_back(std::move(read));
      return;
    }
    if (!Hold(read.length)) return Fail(read.context);
    pending_.push_back(std::move(read));
  }

  bool Hold(std::size_t bytes) {
    if (gathered_ + bytes > kMostGatheredBytes) return false;
    gathered_ += bytes;
    return true;
  }

  // Counts [offset, offset + length) as the file's; false when the source cannot hold it.
  bool Within(std::uint64_t offset, std::uint64_t length, const Context& context) {
    const std::uint64_t end = offset + length;
    if (room_ >= 0 && end > static_cast<std::uint64_t>(room_)) {
      Fail(context);
      return false;
    }
    end_ = std::max(end_, end);
    return true;
  }

  void Fail(const Context& context) {
    if (context.maker == Maker::None) broken_ = true;
  }

  void Take(const Read& read) {
    switch (read.purpose) {
      case Purpose::Header: return TakeHeader(read);
      case Purpose::Cr2Header: return TakeCr2Header(read);
      case Purpose::DirectoryCount: return TakeDirectoryCount(read);
      case Purpose::DirectoryEntries: return TakeDirectoryEntries(read);
      case Purpose::DirectoryList: return TakeDirectoryList(read);
      case Purpose::PairStarts:
      case Purpose::PairLengths: return TakePairList(read);
      case Purpose::MakerNote: return TakeMakerNote(read);
    }
  }

  void TakeHeader(const Read& read) {
    const std::optional<formats::TiffHeader> header = formats::ReadTiffHeader(read.bytes.data());
    if (!header) return Fail(read.context);
    const Context main{header->order};
    Visit(header->firstIfd, Role::Chain, main);
    if (canonNotes_)
      Gather(
          Read{.offset = formats::kTiffHeaderSize,
               .length = 8,
               .purpose = Purpose::Cr2Header,
               .context = main});
  }

  // The CR2 header names the raw data's directory, which is also the chain's last.
  void TakeCr2Header(const Read& read) {
    if (!Holds(read.bytes.data(), 0, "CR\x02\0")) return Fail(read.context);
    Visit(read.context.order.U32(read.bytes.data() + 4), Role::Leaf, read.context);
  }

  // Asks for the directory at `offset` (from the context's base), unless it was asked for
  // before: a loop of directories ends where it closes.
  void Visit(std::uint32_t offset, Role role, const Context& context) {
    if (offset == 0) return;
    if (offset < formats::kTiffHeaderSize) return Fail(context);
    const std::uint64_t at = context.base + offset;
    switch (visits_.Note(at)) {
      case formats::IfdVisits::Visit::Again: return;
      case formats::IfdVisits::Visit::TooMany: return Fail(context);
      case formats::IfdVisits::Visit::First: break;
    }
    Gather(Read{.offset = at,
                .length = 2,
                .purpose = Purpose::DirectoryCount,
                .context = context,
                .role = role});
  }

  void TakeDirectoryCount(const Read& read) {
    const std::uint16_t count = read.context.order.U16(read.bytes.data());
    if (count > formats::kMostIfdEntries) return Fail(read.context);
    Gather(Read{.offset = read.offset + 2,
                .length = static_cast<std::uint32_t>(formats::IfdSize(count) - 2),
                .purpose = Purpose::DirectoryEntries,
                .context = read.context,
                .role = read.role});
  }

  void TakeDirectoryEntries(const Read& read) {
    const Context& context = read.context;
    const std::size_t count = (read.length - 4) / formats::kIfdEntrySize;
    DataLists lists;
    for (std::size_t i = 0; i < count && !broken_; ++i)
      TakeEntry(EntryAt(read.bytes.data(), i, context.order), context, lists);
    for (std::size_t i = 0; i < std::size(DataLists::kStarts) && !broken_; ++i)
      TakeDataList(lists.starts[i], lists.lengths[i], context);
    if (read.role == Role::Chain)
      Visit(context.order.U32(read.bytes.data() + formats::kIfdEntrySize * count), Role::Chain,
            context);
  }

  static IfdEntry EntryAt(const std::uint8_t* entries, std::size_t index, ByteOrder order) {
    return formats::ReadIfdEntry(entries + formats::kIfdEntrySize * index, order);
  }

  void TakeEntry(const IfdEntry& entry, const Context& context, DataLists& lists) {
    if (formats::TiffTypeSize(entry.type) == 0) return;  // no size to go by
    const std::uint64_t valueAt = context.base + entry.FieldNumber(context.order);
    if (entry.Size() > 4 && !Within(valueAt, entry.Size(), context)) return;
    if (lists.Take(entry, context.maker)) return;
    if (context.maker == Maker::Nikon && entry.tag == tag::kNikonPreviewIfd)
      return GatherDirectoryList(entry, Role::Leaf, context);
    if (context.maker != Maker::None) return;
    switch (entry.tag) {
      case formats::tiff_tag::kSubIfds: return GatherDirectoryList(entry, Role::Chain, context);
      case formats::tiff_tag::kExifIfd:
      case formats::tiff_tag::kGpsIfd:
      case formats::tiff_tag::kInteropIfd: return GatherDirectoryList(entry, Role::Leaf, context);
      case tag::kMakerNote:
        if (entry.Size() > 4) GatherMakerNote(valueAt, entry.Size(), context);
        return;
      default: return;
    }
  }

  // Asks for an entry's values: from its own value field when they fit there, else from the
  // offset it holds.
  void GatherValues(const IfdEntry& entry, Read read) {
    read.type = entry.type;
    read.count = entry.count;
    read.length = static_cast<std::uint32_t>(entry.Size());
    if (entry.Size() <= 4) {
      read.bytes.assign(entry.field.begin(), entry.field.begin() + entry.Size());
      ready_.push_back(std::move(read));
      return;
    }
    read.offset = read.context.base + entry.FieldNumber(read.context.order);
    Gather(std::move(read));
  }

  void GatherDirectoryList(const IfdEntry& entry, Role role, const Context& context) {
    if ((entry.type != formats::tiff_type::kLong && entry.type != formats::tiff_type::kIfd) ||
        entry.count > kMostListedValues)
      return Fail(context);
    GatherValues(entry, Read{.purpose = Purpose::DirectoryList, .context = context, .role = role});
  }

  void TakeDirectoryList(const Read& read) {
    for (std::uint32_t i = 0; i < read.count && !broken_; ++i)
      Visit(ValueAt(read.bytes.data(), read.type, i, read.context.order), read.role, read.context);
  }

  // Offsets without lengths, or lengths without offsets, leave the data's end unknown.
  void TakeDataList(const std::optional<IfdEntry>& starts, const std::optional<IfdEntry>& lengths,
                    const Context& context) {
    if (!starts && !lengths) return;
    if (!starts || !lengths || !IsOffsetType(starts->type) || !IsOffsetType(lengths->type) ||
        starts->count != lengths->count || starts->count > kMostListedValues)
      return Fail(context);
    const std::size_t id = nextPair_++;
    pairs_[id] = Pair{.context = context,
                      .startsType = starts->type,
                      .lengthsType = lengths->type,
                      .count = starts->count};
    GatherValues(*starts, Read{.purpose = Purpose::PairStarts, .context = context, .pair = id});
    GatherValues(*lengths, Read{.purpose = Purpose::PairLengths, .context = context, .pair = id});
  }

  void TakePairList(const Read& read) {
    Pair& pair = pairs_.at(read.pair);
    if (!Hold(read.bytes.size())) return Fail(read.context);
    (read.purpose == Purpose::PairStarts ? pair.starts : pair.lengths) = read.bytes;
    if (!pair.starts || !pair.lengths) return;
    TakePair(pair);
    gathered_ -= pair.starts->size() + pair.lengths->size();
    pairs_.erase(read.pair);
  }

  // A piece at offset 0 of length 0 is an absent one; a piece elsewhere of length 0 has an end
  // no one knows.
  void TakePair(const Pair& pair) {
    const ByteOrder order = pair.context.order;
    for (std::uint32_t i = 0; i < pair.count && !broken_; ++i) {
      const std::uint32_t start = ValueAt(pair.starts->data(), pair.startsType, i, order);
      const std::uint32_t length = ValueAt(pair.lengths->data(), pair.lengthsType, i, order);
      if (length == 0) {
        if (start != 0) Fail(pair.context);
        continue;
      }
      Within(pair.context.base + start, length, pair.context);
    }
  }

  void GatherMakerNote(std::uint64_t offset, std::uint64_t size, const Context& context) {
    constexpr std::uint32_t kLongestPrefix = 18;
    Gather(Read{.offset = offset,
                .length = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kLongestPrefix)),
                .purpose = Purpose::MakerNote,
                .context = Context{context.order, 0, Maker::Other}});
  }

  // Nikon's maker note holds a whole TIFF header of its own, Sony's a directory after its name;
  // Canon's is a directory from its first byte. Others are counted by their size alone.
  void TakeMakerNote(const Read& read) {
    const std::uint8_t* note = read.bytes.data();
    if (read.length >= 18 && Holds(note, 0, "Nikon\0\x02")) {
      const std::optional<formats::TiffHeader> header = formats::ReadTiffHeader(note + 10);
      if (header && header->layout == TiffLayout::Tiff) {
        const Context nikon{header->order, read.offset + 10, Maker::Nikon};
        return Visit(header->firstIfd, Role::Leaf, nikon);
      }
    }
    if (read.length >= 12 &&
        (Holds(note, 0, "SONY DSC \0\0\0") || Holds(note, 0, "SONY CAM \0\0\0")))
      return VisitAbsolute(read.offset + 12, read.context);
    if (canonNotes_) VisitAbsolute(read.offset, read.context);
  }

  void VisitAbsolute(std::uint64_t offset, const Context& context) {
    if (offset <= UINT32_MAX) Visit(static_cast<std::uint32_t>(offset), Role::Leaf, context);
  }

  const std::int64_t room_;
  const bool canonNotes_;
  std::vector<std::uint8_t> head_;
  std::span<const std::uint8_t> chunk_;
  std::uint64_t chunkStart_ = 0;
  std::uint64_t fed_ = 0;
  std::uint64_t passed_ = 0;  // where the read being taken ends: bytes before it are behind
  std::uint64_t end_ = 0;
  bool broken_ = false;
  std::vector<Read> pending_;
  std::deque<Read> ready_;
  std::size_t gathered_ = 0;
  formats::IfdVisits visits_;
  std::map<std::size_t, Pair> pairs_;
  std::size_t nextPair_ = 0;
};

class TiffKind final : public Kind {
 public:
  TiffKind(Sort sort, std::string_view name, std::string_view description,
           std::string_view extensions, FileClass fileClass)
      : sort_(sort),
        name_(name),
        description_(description),
        extensions_(extensions),
        class_(fileClass) {}

  std::string_view Name() const override { return name_; }
  std::string_view Description() const override { return description_; }
  std::string_view Extensions() const override { return extensions_; }
  FileClass Class() const override { return class_; }
  Decoder DecodedBy() const override { return sort_ == Sort::Tif ? Decoder::Tiff : Decoder::Raw; }
  OwnDate DatedBy() const override { return OwnDate::None; }
  Rebuild RebuiltBy() const override { return Rebuild::None; }
  std::vector<ByteProbe> Probes() const override { return {{0, 'I'}, {0, 'M'}}; }
  std::string_view Identify(const std::uint8_t* sector,
                            std::span<const std::uint8_t> following) const override {
    const std::optional<Identity> identity = IdentifyTiff(sector, following);
    return identity && identity->sort == sort_ ? identity->extension : "";
  }
  std::unique_ptr<FileEndFinder> MakeEndFinder(std::int64_t roomOnSource) const override {
    return std::make_unique<TiffEndFinder>(roomOnSource, sort_ == Sort::Cr2);
  }

 private:
  Sort sort_;
  std::string_view name_;
  std::string_view description_;
  std::string_view extensions_;
  FileClass class_;
};

}  // namespace

KindList TiffKinds() {
  static const TiffKind cr2(Sort::Cr2, "cr2", "Canon CR2 raw photos", ".cr2", FileClass::Raw);
  static const TiffKind nef(Sort::Nef, "nef", "Nikon NEF raw photos", ".nef", FileClass::Raw);
  static const TiffKind arw(Sort::Arw, "arw", "Sony ARW and SR2 raw photos", ".arw .sr2",
                            FileClass::Raw);
  static const TiffKind dng(Sort::Dng, "dng", "DNG raw photos", ".dng", FileClass::Raw);
  static const TiffKind orf(Sort::Orf, "orf", "Olympus ORF raw photos", ".orf", FileClass::Raw);
  static const TiffKind rw2(Sort::Rw2, "rw2", "Panasonic RW2 and Leica RWL raw photos", ".rw2 .rwl",
                            FileClass::Raw);
  static const TiffKind pef(Sort::Pef, "pef", "Pentax PEF raw photos", ".pef", FileClass::Raw);
  static const TiffKind tif(Sort::Tif, "tif", "TIFF pictures", ".tif", FileClass::Photo);
  return {&cr2, &nef, &arw, &dng, &orf, &rw2, &pef, &tif};
}

}  // namespace salvorin::recovery::kinds
