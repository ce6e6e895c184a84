// JPEG photos, JFIF or Exif, with what phones and cameras store after the primary image: the
// images an MP index lists (a large preview, a gain map) and a motion photo's clip.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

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
constexpr std::uint16_t kLongType = 4;
constexpr std::uint16_t kUndefinedType = 7;
constexpr std::size_t kMpEntrySize = 16;
constexpr std::size_t kIfdFieldSize = 12;

// The MP entries of the index whose MP header opens `header`; nullopt when its IFD cannot be
// right.
std::optional<std::span<const std::uint8_t>> MpEntries(std::span<const std::uint8_t> header,
                                                       ByteOrder order) {
  const std::size_t size = header.size();
  const std::uint32_t ifd = order.U32(header.data() + 4);
  if (ifd < 8 || ifd > size - 2) return std::nullopt;
  const std::size_t fields = order.U16(header.data() + ifd);
  const std::size_t room = size - ifd - 2;  // the fields and the next IFD's offset
  if (fields == 0 || room < 4 || fields > (room - 4) / kIfdFieldSize) return std::nullopt;
  std::optional<std::uint32_t> images;
  std::optional<std::span<const std::uint8_t>> entries;
  for (std::size_t k = 0; k < fields; ++k) {
    const std::uint8_t* field = header.data() + ifd + 2 + k * kIfdFieldSize;
    const std::uint16_t tag = order.U16(field);
    const std::uint16_t type = order.U16(field + 2);
    const std::uint32_t count = order.U32(field + 4);
    const std::uint32_t value = order.U32(field + 8);
    if (tag == kNumberOfImagesTag) {
      if (type != kLongType || count != 1) return std::nullopt;
      images = value;
    } else if (tag == kMpEntryTag) {
      if (type != kUndefinedType || count == 0 || count % kMpEntrySize != 0 || value < 8 ||
          value > size || count > size - value)
        return std::nullopt;
      entries = header.subspan(value, count);
    }
  }
  if (!entries || (images && *images != entries->size() / kMpEntrySize)) return std::nullopt;
  return entries;
}

// The images after the primary that the MP index in `header` (the payload after "MPF\0", which
// starts at `headerAt` in the file) lists; nullopt when the index cannot be right.
std::optional<std::vector<Part>> ReadMpIndex(std::span<const std::uint8_t> header,
                                             std::int64_t headerAt) {
  if (header.size() < 8) return std::nullopt;
  const bool little = Holds(header.data(), 0, "II*\0");
  if (!little && !Holds(header.data(), 0, "MM\0*")) return std::nullopt;
  const ByteOrder order(little);
  const auto entries = MpEntries(header, order);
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
    constexpr char kMpf[] = "MPF\0";
    constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/\0";
    if (marker == 0xE2 && !mpIndexSeen_ && Opens(payload, kMpf)) {
      mpIndexSeen_ = true;
      const std::size_t skip = sizeof kMpf - 1;
      auto images = ReadMpIndex(payload.subspan(skip), at + static_cast<std::int64_t>(skip));
      impossible_ |= !images;
      if (images) mpImages_ = std::move(*images);
    } else if (marker == 0xE1 && !xmpSeen_ && Opens(payload, kXmp)) {
      xmpSeen_ = true;
      const std::size_t skip = sizeof kXmp - 1;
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
  template <std::size_t N>
  static bool Opens(std::span<const std::uint8_t> payload, const char (&text)[N]) {
    return payload.size() >= N - 1 && Holds(payload.data(), 0, text);
  }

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

  bool KnowsEnd() const override { return state_ == State::Trailer; }

 private:
  enum class State { Soi0, Soi1, MarkerStart, MarkerCode, Length0, Length1, Skip, Keep, Entropy,
                     EntropyMarker, Done, Trailer };

  Step Walk(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
      switch (state_) {
        case State::Entropy: {
          const void* mark = std::memchr(data + i, 0xFF, size - i);
          if (mark == nullptr) return {Verdict::Going, size};
          i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - data) + 1;
          state_ = State::EntropyMarker;
          break;
        }
        case State::Skip:
        case State::Keep: {
          const std::size_t n = std::min<std::size_t>(skip_, size - i);
          if (state_ == State::Keep)
            Keep(bytes.subspan(i, n), fed_ + static_cast<std::int64_t>(i));
          skip_ -= n;
          i += n;
          if (skip_ == 0) EndSegment();
          break;
        }
        case State::Trailer: return trailer_->Follow(bytes, i, fed_);
        default:
          if (!TakeByte(data[i++])) return {Verdict::Broken, i};
          if (state_ == State::Done && !StartTrailer(fed_ + static_cast<std::int64_t>(i)))
            return {Verdict::Ended, i};
      }
    }
    return {Verdict::Going, size};
  }

  // False when the byte cannot be there.
  bool TakeByte(std::uint8_t b) {
    switch (state_) {
      case State::Soi0: return Expect(b == 0xFF, State::Soi1);
      case State::Soi1: return Expect(b == 0xD8, State::MarkerStart);
      case State::MarkerStart: return Expect(b == 0xFF, State::MarkerCode);
      case State::MarkerCode: return TakeMarker(b);
      case State::EntropyMarker:
        if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {
          state_ = State::Entropy;
          return true;
        }
        return TakeMarker(b);
      case State::Length0:
        length_ = static_cast<std::size_t>(b) << 8;
        state_ = State::Length1;
        return true;
      case State::Length1:
        length_ |= b;
        if (length_ < 2) return false;
        skip_ = length_ - 2;
        state_ = KeepsSegment() ? State::Keep : State::Skip;
        if (skip_ == 0) EndSegment();
        return true;
      default: return false;
    }
  }

  bool Expect(bool ok, State next) {
    state_ = next;
    return ok;
  }

  bool TakeMarker(std::uint8_t code) {
    if (code == 0xFF) return true;  // fill byte
    if (code == 0xD9) {
      state_ = State::Done;
      return scanSeen_;
    }
    if (code == 0x00 || code == 0xD8 || (code >= 0x02 && code <= 0xBF)) return false;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
      state_ = State::MarkerStart;
      return true;
    }
    inScanHeader_ = code == 0xDA;
    marker_ = code;
    state_ = State::Length0;
    return true;
  }

  // Whether the segment whose length was just read may hold an MP index or an XMP packet.
  bool KeepsSegment() const { return !scanSeen_ && (marker_ == 0xE1 || marker_ == 0xE2); }

  // The next bytes of a kept segment's payload, which start at `at` in the file.
  void Keep(std::span<const std::uint8_t> bytes, std::int64_t at) {
    if (payload_.empty()) {
      payloadAt_ = at;
      payload_.reserve(skip_);
    }
    payload_.insert(payload_.end(), bytes.begin(), bytes.end());
  }

  void EndSegment() {
    if (state_ == State::Keep) {
      listing_.Take(marker_, payload_, payloadAt_);
      payload_ = {};
    }
    if (inScanHeader_) scanSeen_ = true;
    state_ = inScanHeader_ ? State::Entropy : State::MarkerStart;
    inScanHeader_ = false;
  }

  // At the primary image's EOI, ending at `primaryEnd`: whether a trailer follows it.
  bool StartTrailer(std::int64_t primaryEnd) {
    trailer_ = listing_.Plan(primaryEnd, room_);
    if (trailer_) state_ = State::Trailer;
    return trailer_.has_value();
  }

  std::int64_t room_;
  std::int64_t fed_ = 0;
  State state_ = State::Soi0;
  std::size_t length_ = 0;
  std::size_t skip_ = 0;
  std::uint8_t marker_ = 0;
  bool inScanHeader_ = false;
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
  bool Rebuildable() const override { return true; }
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
