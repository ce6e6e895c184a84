// JPEG photos, JFIF or Exif, with what phones and cameras store after the primary image: the
// images an MP index lists (a large preview, a gain map) and a motion photo's clip.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "recovery/formats/JoinedBytes.h"
#include "recovery/formats/JpegSegments.h"
#include "recovery/formats/TiffIfd.h"
#include "recovery/kinds/Families.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::kinds {
namespace {

using Step = FileEndFinder::Step;
using Verdict = FileEndFinder::Verdict;

constexpr std::int64_t kLargestEnd = std::numeric_limits<std::int64_t>::max();

// `base` + `length`, or nullopt past the largest file.
std::optional<std::int64_t> Past(std::int64_t base, std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(kLargestEnd - base)) return std::nullopt;
  return base + static_cast<std::int64_t>(length);
}

// A part stored after the primary image, from the file's first byte; it must begin with
// `signature`, where '.' stands for any byte, or it is not there.
struct Part {
  std::int64_t start;
  std::int64_t end;
  std::string_view signature;
};

// An image: its SOI.
Part JpegPart(std::int64_t start, std::int64_t end) { return {start, end, "\xFF\xD8"}; }
// A clip: its `ftyp` box, whose size is a few dozen bytes.
Part ClipPart(std::int64_t start, std::int64_t end) {
  return {start, end, std::string_view("\0\0\0.ftyp", 8)};
}

// --- The MP index (APP2 "MPF"): a TIFF-like header and one IFD, whose MP entries give each
// image's attributes, size and offset from that header; the first image is the primary.

constexpr std::uint16_t kNumberOfImagesTag = 0xB001;
constexpr std::uint16_t kMpEntryTag = 0xB002;
constexpr std::size_t kMpEntrySize = 16;

// The MP entries of the index `tiff`; nullopt when its IFD cannot be right.
std::optional<std::span<const std::uint8_t>> MpEntries(const formats::TiffReader& tiff) {
  const auto ifd = tiff.Directory(tiff.Header().firstIfd);
  if (!ifd || ifd->count == 0 || !ifd->Whole()) return std::nullopt;
  std::optional<std::uint32_t> images;
  std::optional<std::span<const std::uint8_t>> entries;
  for (std::size_t k = 0; k < ifd->count; ++k) {
    const formats::IfdEntry entry = tiff.Entry(*ifd, k);
    if (entry.tag == kNumberOfImagesTag) {
      if (entry.type != formats::tiff_type::kLong || entry.count != 1) return std::nullopt;
      images = entry.FieldNumber(tiff.Order());
    } else if (entry.tag == kMpEntryTag) {
      const formats::IfdValue value = tiff.Value(entry);
      if (entry.type != formats::tiff_type::kUndefined || entry.count == 0 ||
          entry.count % kMpEntrySize != 0 || value.where != formats::IfdValue::Where::At ||
          value.offset < formats::kTiffHeaderSize)
        return std::nullopt;
      entries = tiff.Bytes().Span(value.offset, entry.count);
    }
  }
  if (!entries || (images && *images != entries->size() / kMpEntrySize)) return std::nullopt;
  return entries;
}

// The images after the primary that the MP index in `header` (the payload after "MPF\0", which
// starts at `headerAt` in the file) lists; nullopt when the index cannot be right.
std::optional<std::vector<Part>> ReadMpIndex(std::span<const std::uint8_t> header,
                                             std::int64_t headerAt) {
  const auto tiff = formats::TiffReader::Open(formats::JoinedBytes(header));
  if (!tiff || tiff->Header().layout != formats::TiffLayout::Tiff) return std::nullopt;
  const ByteOrder order = tiff->Order();
  const auto entries = MpEntries(*tiff);
  if (!entries || order.U32(entries->data() + 8) != 0) return std::nullopt;
  std::vector<Part> images;
  for (std::size_t at = kMpEntrySize; at < entries->size(); at += kMpEntrySize) {
    const std::uint32_t size = order.U32(entries->data() + at + 4);
    const std::uint32_t offset = order.U32(entries->data() + at + 8);
    if (offset == 0 || size < 4 || size > std::numeric_limits<std::uint32_t>::max() - offset)
      return std::nullopt;
    images.push_back(JpegPart(headerAt + offset, headerAt + offset + size));
  }
  return images;
}

// --- The XMP packet (APP1): a motion photo's container directory, whose items after the
// primary give their lengths and paddings, or the older MicroVideoOffset, the clip's length
// counted from the file's end.

// A stretch of bytes after the primary image, a clip or not.
struct Stretch {
  std::uint64_t length;
  bool clip;
};

// What the XMP says follows the primary image, in order.
struct XmpTrailer {
  // Whether the stretches follow the images of the MP index rather than the primary itself.
  bool afterMpImages = false;
  std::vector<Stretch> stretches;
};

// The value of the attribute `name` of any prefix in `text`; nullopt when it is absent.
std::optional<std::string_view> Attribute(std::string_view text, std::string_view name) {
  std::string pattern = ":";
  pattern.append(name).append("=\"");
  const std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view value = text.substr(at + pattern.size());
  return value.substr(0, value.find('"'));
}

// The plain decimal number an attribute holds (no sign, no blanks, 64 bits at most): `absent`
// when there is no such attribute, nullopt when it holds anything else.
std::optional<std::uint64_t> NumberAttribute(std::string_view text, std::string_view name,
                                             std::optional<std::uint64_t> absent) {
  const auto value = Attribute(text, name);
  if (!value) return absent;
  std::uint64_t number = 0;
  const char* last = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), last, number);
  if (value->empty() || error != std::errc() || stop != last) return std::nullopt;
  return number;
}

// The items of a container directory, each the text from one `<rdf:li` to the next.
std::vector<std::string_view> DirectoryItems(std::string_view directory) {
  constexpr std::string_view kItem = "<rdf:li";
  std::vector<std::string_view> items;
  std::size_t at = directory.find(kItem);
  while (at != std::string_view::npos) {
    const std::size_t next = directory.find(kItem, at + kItem.size());
    items.push_back(directory.substr(at, next == std::string_view::npos ? next : next - at));
    at = next;
  }
  return items;
}

// The stretches the directory's items make: the primary's padding, then each later item and
// its padding; nullopt when a length or a padding is no plain number.
std::optional<std::vector<Stretch>> DirectoryStretches(std::string_view directory) {
  std::vector<Stretch> stretches;
  bool primary = true;
  for (std::string_view item : DirectoryItems(directory)) {
    if (!primary) {
      const auto length = NumberAttribute(item, "Length", std::nullopt);
      if (!length) return std::nullopt;
      stretches.push_back({*length, Attribute(item, "Semantic") == "MotionPhoto"});
    }
    const auto padding = NumberAttribute(item, "Padding", 0);
    if (!padding) return std::nullopt;
    stretches.push_back({*padding, false});
    primary = false;
  }
  return stretches;
}

// What the XMP packet `xmp` says follows the primary image; nullopt when its numbers cannot be
// right.
std::optional<XmpTrailer> ReadXmpTrailer(std::string_view xmp) {
  constexpr std::string_view kDirectory = ":Directory";
  const std::size_t open = xmp.find(kDirectory);
  if (open != std::string_view::npos) {
    const std::size_t close = xmp.find(kDirectory, open + kDirectory.size());
    const auto stretches = DirectoryStretches(xmp.substr(open, close - open));
    if (!stretches) return std::nullopt;
    return XmpTrailer{false, *stretches};
  }
  if (Attribute(xmp, "MicroVideo") != "1") return XmpTrailer{};
  const auto clip = NumberAttribute(xmp, "MicroVideoOffset", std::nullopt);
  if (!clip) return std::nullopt;
  return XmpTrailer{true, {{*clip, true}}};
}

// --- Following the parts stored after the primary image to the file's end.

// Goes on to `end`, checking that each part begins as it should. At the first byte that does
// not, the file ends before that byte: at the part's start when the part is missing altogether,
// in whatever pieces the bytes come.
class Trailer {
 public:
  Trailer(std::int64_t end, std::vector<Part> parts) : end_(end), parts_(std::move(parts)) {}

  // The piece `bytes` starts at `pieceAt` in the file; its bytes from `from` on are the trailer's.
  Step Follow(std::span<const std::uint8_t> bytes, std::size_t from, std::int64_t pieceAt) {
    std::size_t i = from;
    while (pieceAt + static_cast<std::int64_t>(i) < end_) {
      if (i == bytes.size()) return {Verdict::Going, i};
      const std::int64_t at = pieceAt + static_cast<std::int64_t>(i);
      const std::int64_t stop = next_ < parts_.size() ? SignatureByteAt() : end_;
      if (at < stop) {
        i += static_cast<std::size_t>(std::min<std::int64_t>(stop - at, bytes.size() - i));
      } else if (!TakeSignatureByte(bytes[i])) {
        return {Verdict::Ended, i};
      } else {
        ++i;
      }
    }
    return {Verdict::Ended, i};
  }

 private:
  std::int64_t SignatureByteAt() const {
    return parts_[next_].start + static_cast<std::int64_t>(matched_);
  }

  bool TakeSignatureByte(std::uint8_t b) {
    const Part& part = parts_[next_];
    const char expected = part.signature[matched_];
    if (expected != '.' && b != static_cast<std::uint8_t>(expected)) return false;
    if (++matched_ == part.signature.size()) {
      ++next_;
      matched_ = 0;
    }
    return true;
  }

  std::int64_t end_;
  std::vector<Part> parts_;
  std::size_t next_ = 0;
  std::size_t matched_ = 0;
};

// What the segments before the first scan say is stored after the primary image.
class Listing {
 public:
  // Takes the payload of an APP1 or APP2 segment (`marker`), which starts at `at` in the file.
  void Take(std::uint8_t marker, std::span<const std::uint8_t> payload, std::int64_t at) {
    using formats::kMpfIdentifier;
    using formats::kXmpIdentifier;
    if (marker == formats::jpeg_marker::kApp2 && !mpIndexSeen_ &&
        formats::OpensWith(payload, kMpfIdentifier)) {
      mpIndexSeen_ = true;
      const std::size_t skip = kMpfIdentifier.size();
      auto images = ReadMpIndex(payload.subspan(skip), at + static_cast<std::int64_t>(skip));
      impossible_ |= !images;
      if (images) mpImages_ = std::move(*images);
    } else if (marker == formats::jpeg_marker::kApp1 && !xmpSeen_ &&
               formats::OpensWith(payload, kXmpIdentifier)) {
      xmpSeen_ = true;
      const std::size_t skip = kXmpIdentifier.size();
      xmp_ = ReadXmpTrailer({reinterpret_cast<const char*>(payload.data()) + skip,
                             payload.size() - skip});
      impossible_ |= !xmp_;
    }
  }

  // The trailer after the primary image, which ends at `primaryEnd`: the file ends after the
  // last image the MP index lists or after the stretches the XMP lists, whichever is later; on a
  // source that ends sooner, after the last part it holds whole. Nullopt when nothing follows, or
  // what follows cannot be had.
  std::optional<Trailer> Plan(std::int64_t primaryEnd, std::int64_t roomOnSource) const {
    if (impossible_) return std::nullopt;
    std::vector<Part> parts = mpImages_;
    std::int64_t imagesEnd = primaryEnd;
    for (const Part& image : parts) {
      if (image.start < primaryEnd) return std::nullopt;
      imagesEnd = std::max(imagesEnd, image.end);
    }
    std::int64_t end = imagesEnd;
    if (xmp_) {
      const auto stretchesEnd = Place(xmp_->afterMpImages ? imagesEnd : primaryEnd, parts);
      if (!stretchesEnd) return std::nullopt;
      end = std::max(end, *stretchesEnd);
    }
    if (!InOrder(parts)) return std::nullopt;
    if (roomOnSource >= 0 && end > roomOnSource)
      end = KeepWhatTheSourceHolds(parts, primaryEnd, roomOnSource);
    if (end == primaryEnd) return std::nullopt;
    return Trailer(end, std::move(parts));
  }

 private:
  // Lays the XMP's stretches out from `at`, adding the clip to `parts`; where they end.
  std::optional<std::int64_t> Place(std::int64_t at, std::vector<Part>& parts) const {
    for (const Stretch& stretch : xmp_->stretches) {
      const auto end = Past(at, stretch.length);
      if (!end) return std::nullopt;
      if (stretch.clip) parts.push_back(ClipPart(at, *end));
      at = *end;
    }
    return at;
  }

  // Drops the parts that run past the source's end: like a part that does not begin as it
  // should, they are not there. Returns where the parts left end.
  static std::int64_t KeepWhatTheSourceHolds(std::vector<Part>& parts, std::int64_t primaryEnd,
                                             std::int64_t roomOnSource) {
    std::erase_if(parts, [&](const Part& part) { return part.end > roomOnSource; });
    std::int64_t end = primaryEnd;
    for (const Part& part : parts) end = std::max(end, part.end);
    return end;
  }

  // Sorts the parts; whether each holds its signature and none overlaps the next.
  static bool InOrder(std::vector<Part>& parts) {
    std::sort(parts.begin(), parts.end(),
              [](const Part& a, const Part& b) { return a.start < b.start; });
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const Part& part = parts[k];
      if (part.end - part.start < static_cast<std::int64_t>(part.signature.size())) return false;
      if (k + 1 < parts.size() && parts[k + 1].start < part.end) return false;
    }
    return true;
  }

  bool impossible_ = false;
  bool mpIndexSeen_ = false;
  bool xmpSeen_ = false;
  std::vector<Part> mpImages_;
  std::optional<XmpTrailer> xmp_;
};

// Walks the marker structure: segments by their lengths (so an Exif thumbnail, with its own SOI
// and EOI, is passed over inside its APP1), entropy-coded data after each SOS up to the next
// marker that is neither a stuffed 0xFF00 nor RST0-7, and the EOI after a scan. The APP1 and
// APP2 segments before the first scan are kept (64 KiB at most each) and read for an MP index
// and an XMP packet; what they list after the primary image makes the file go on to its end.
class JpegEndFinder final : public FileEndFinder {
 public:
  explicit JpegEndFinder(std::int64_t roomOnSource) : room_(roomOnSource) {}

  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>) override {
    const Step step = Walk(bytes);
    fed_ += static_cast<std::int64_t>(bytes.size());
    return step;
  }

  bool KnowsEnd() const override { return trailer_.has_value(); }

 private:
  using Found = formats::JpegSegments::Found;

  Step Walk(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    for (;;) {
      if (trailer_) return trailer_->Follow(bytes, i, fed_);
      switch (segments_.Next(bytes, i)) {
        case Found::More: return {Verdict::Going, bytes.size()};
        case Found::Fault: return {Verdict::Broken, i};
        case Found::Marker:
          if (!TakeMarker(segments_.Code())) return {Verdict::Broken, i};
          if (segments_.Code() == formats::jpeg_marker::kEoi &&
              !StartTrailer(fed_ + static_cast<std::int64_t>(i)))
            return {Verdict::Ended, i};
          break;
        case Found::Payload:
          if (keeping_) Keep(segments_.Piece(), fed_ + static_cast<std::int64_t>(i));
          break;
        case Found::SegmentEnd: EndSegment(); break;
      }
    }
  }

  // False when the marker cannot be there: an EOI before any scan, an SOI, or a reserved code.
  bool TakeMarker(std::uint8_t code) {
    if (code == formats::jpeg_marker::kEoi) return scanSeen_;
    if (code == formats::jpeg_marker::kSoi || (code >= 0x02 && code <= 0xBF)) return false;
    keeping_ = !formats::StandsAlone(code) && !scanSeen_ &&
               (code == formats::jpeg_marker::kApp1 || code == formats::jpeg_marker::kApp2);
    return true;
  }

  // The next bytes of a kept segment's payload, which end at `end` in the file.
  void Keep(std::span<const std::uint8_t> bytes, std::int64_t end) {
    if (payload_.empty()) {
      payloadAt_ = end - static_cast<std::int64_t>(bytes.size());
      payload_.reserve(bytes.size() + segments_.PayloadLeft());
    }
    payload_.insert(payload_.end(), bytes.begin(), bytes.end());
  }

  void EndSegment() {
    if (keeping_) {
      listing_.Take(segments_.Code(), payload_, payloadAt_);
      payload_ = {};
      keeping_ = false;
    }
    if (segments_.Code() == formats::jpeg_marker::kSos) scanSeen_ = true;
  }

  // At the primary image's EOI, ending at `primaryEnd`: whether a trailer follows it.
  bool StartTrailer(std::int64_t primaryEnd) {
    trailer_ = listing_.Plan(primaryEnd, room_);
    return trailer_.has_value();
  }

  std::int64_t room_;
  std::int64_t fed_ = 0;
  formats::JpegSegments segments_;
  bool keeping_ = false;
  bool scanSeen_ = false;
  std::vector<std::uint8_t> payload_;
  std::int64_t payloadAt_ = 0;
  Listing listing_;
  std::optional<Trailer> trailer_;
};

class JpegKind final : public Kind {
 public:
  std::string_view Name() const override { return "jpeg"; }
  std::string_view Description() const override { return "JPEG photos (JFIF, Exif)"; }
  std::string_view Extensions() const override { return ".jpg"; }
  FileClass Class() const override { return FileClass::Photo; }
  Decoder DecodedBy() const override { return Decoder::Jpeg; }
  OwnDate DatedBy() const override { return OwnDate::Exif; }
  Rebuild RebuiltBy() const override { return Rebuild::CodedData; }
  std::vector<ByteProbe> Probes() const override { return {{6, 'J'}, {6, 'E'}}; }
  std::string_view Identify(const std::uint8_t* sector,
                            std::span<const std::uint8_t>) const override {
    return Holds(sector, 6, "JFIF") || Holds(sector, 6, "Exif") ? ".jpg" : "";
  }
  std::unique_ptr<FileEndFinder> MakeEndFinder(std::int64_t roomOnSource) const override {
    return std::make_unique<JpegEndFinder>(roomOnSource);
  }
};

}  // namespace

KindList JpegKinds() {
  static const JpegKind jpeg;
  return {&jpeg};
}

}  // namespace salvorin::recovery::kinds
