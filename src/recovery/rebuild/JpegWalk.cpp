/*
 * Checks a sequential Huffman-coded JPEG as its bytes arrive, decoding the coefficients only far
 * enough to tell where the data breaks, ends or cannot be judged. Feed sends bytes to the header
 * stage until SOS is accepted, which sets `tables_` and releases the headers; from then on bytes
 * are taken sector by sector and decoded MCU by MCU. An MCU that lacks bytes changes no lasting
 * state: its bytes wait in `carry_` and it is decoded again with those that follow. Once the
 * verdict is no longer Going, further bytes are ignored.
 */
#include "recovery/rebuild/JpegWalk.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <utility>

#include "recovery/formats/JpegSegments.h"
#include "recovery/support/Sector.h"

namespace salvorin::recovery::rebuild {
namespace {

using Verdict = JpegWalk::Verdict;
using Fault = JpegWalk::Fault;

constexpr int kFastBits = 9;
constexpr std::size_t kMostCarry = 64 * 1024;  // an MCU's bytes, with room for fill bytes
// No decoded DC can equal this, since DecodeBlock refuses magnitudes above `dcLimit`, at most
// 32767.
constexpr int kNoBlockAbove = INT_MIN;
constexpr std::int64_t kSector = kSectorSize;
// A black frame coded with tables made for it can code as zero bits: zeros after this many flat
// MCUs may be the photo's own.
constexpr std::int64_t kFlatBeforeZeros = 4;

// Printable ASCII and the blanks of text; a whole sector of them is never coded data.
constexpr bool IsText(std::uint8_t b) { return (b >= 0x20 && b < 0x7F) || (b >= 0x09 && b <= 0x0D); }

}  // namespace

// A Huffman table: canonical codes by length, and the codes of up to kFastBits bits looked up
// at once.
struct JpegWalk::Huffman {
  // Set only once Build succeeds; StartScan refuses a scan that names a table without it.
  bool defined = false;
  std::array<std::int32_t, 17> maxCode{};
  std::array<std::int32_t, 17> minCode{};
  std::array<std::int32_t, 17> firstValue{};
  std::array<std::uint8_t, 256> values{};
  std::array<std::uint16_t, 1 << kFastBits> fast{};  // length << 8 | value; 0 for longer codes

  // False when the counts overfill the code space.
  bool Build(const std::uint8_t* counts, const std::uint8_t* symbols, std::size_t total) {
    std::copy_n(symbols, total, values.begin());
    // Codes of one length are consecutive, and the next length starts at double the code reached.
    // With no codes of length 1, two of length 2 and one of length 3, the codes are 00, 01 and
    // 100.
    std::int32_t code = 0;
    std::int32_t k = 0;
    for (int length = 1; length <= 16; ++length) {
      const int count = counts[length - 1];
      firstValue[length] = k;
      minCode[length] = code;
      code += count;
      k += count;
      // Exactly filling the space is accepted, going over is not: three codes of length 1 give 3 >
      // 2. The test comes before the lookup is filled, so the writes stay within `fast`.
      if (code > (1 << length)) return false;
      // Codes are never negative, so -1 keeps the search in DecodeValue from matching a length
      // that has no codes.
      maxCode[length] = count > 0 ? code - 1 : -1;
      for (std::int32_t c = minCode[length]; length <= kFastBits && c < code; ++c) {
        const int spread = kFastBits - length;
        const auto entry = static_cast<std::uint16_t>(length << 8 | values[firstValue[length] + c - minCode[length]]);
        // Every 9-bit pattern that begins with the code gets its entry: code 01 of length 2 fills
        // the 128 entries from 128 to 255. An entry for a real code is never 0, because its length
        // is at least 1.
        std::fill_n(fast.begin() + (c << spread), 1 << spread, entry);
      }
      code <<= 1;
    }
    defined = true;
    return true;
  }
};

namespace {

struct FrameComponent {
  int id = 0;
  int h = 1;
  int v = 1;
};

}  // namespace

// What decoding needs once the headers are read. StartScan completes it and hands it to the walk,
// and the decoding methods only read it.
struct JpegWalk::Tables {
  using Huffman = JpegWalk::Huffman;
  // The pointers lead into the `dc` and `ac` arrays of the same Tables, so a copy made after
  // `components` is filled would still point into the one it was copied from.
  struct ScanComponent {
    const Huffman* dc;
    const Huffman* ac;
    int h;
    int v;
  };
  std::array<Huffman, 4> dc;
  std::array<Huffman, 4> ac;
  std::vector<ScanComponent> components;  // in the scan's order; h = v = 1 when not interleaved
  std::int64_t mcusPerRow = 0;
  std::int64_t mcuRows = 0;
  // In MCUs; 0 means there are no restart markers.
  std::int64_t restartInterval = 0;
  int dcLimit = 0;     // the largest DC magnitude the precision allows
  int dcBits = 0;      // the largest DC difference category
  int acBits = 0;      // the largest AC magnitude category
};

// The headers as they come; payloads that matter are kept whole.
struct JpegWalk::Header {
  formats::JpegSegments segments;
  // Whether the current segment's payload is collected; other segments are passed over without
  // storing them.
  bool keep = false;
  std::vector<std::uint8_t> payload;
  std::shared_ptr<Tables> tables = std::make_shared<Tables>();
  // Empty until a frame header is read, which is how a second one is noticed and a scan without
  // one refused.
  std::vector<FrameComponent> frame;
  int precision = 0;
  int width = 0;
  int height = 0;
};

// The coded data from a position, as bits; stuffed bytes taken, stopping before a marker.
struct JpegWalk::Bits {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
  // The lowest `count` bits are the unread ones, the next to be read at their top; anything above
  // them is left over and masked off on reading.
  std::uint64_t acc = 0;
  int count = 0;
  bool atMarker = false;

  // Goes on while another whole byte fits in the 64 bits. FF 00 yields one data byte FF, while FF
  // before any other value is left in place with `pos` on it.
  void Fill() {
    while (count <= 56 && pos < data.size()) {
      const std::uint8_t b = data[pos];
      if (b == 0xFF) {
        // The byte after FF decides what it means, so an FF at the end stays untaken and Need
        // answers More, not Fail.
        if (pos + 1 >= data.size()) return;
        if (data[pos + 1] != 0x00) {
          atMarker = true;
          return;
        }
        pos += 2;
      } else {
        ++pos;
      }
      acc = acc << 8 | b;
      count += 8;
    }
  }
  // Ok, More (the data given ends first) or Fail (a marker comes first).
  enum class Got { Ok, More, Fail };
  Got Need(int n) {
    if (count < n) Fill();
    if (count >= n) return Got::Ok;
    return atMarker ? Got::Fail : Got::More;
  }
  // Nothing checks `count` here: Need must first have answered Ok for at least `n` bits, or
  // `count` be known to suffice.
  std::uint32_t Take(int n) {
    count -= n;
    return static_cast<std::uint32_t>(acc >> count) & ((1u << n) - 1);
  }
  std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(acc >> (count - n)) & ((1u << n) - 1); }
  // The byte the next bit comes from, from the data's start.
  std::size_t Here() const { return pos - static_cast<std::size_t>(count / 8); }
};

namespace {

// Turns the bits after a size category into a signed value; `size` must be at least 1. For size 3,
// patterns 4 to 7 stand for themselves and 0 to 3 for -7 to -4, so 010 gives 2 - 8 + 1 = -5.
int Extend(std::uint32_t bits, int size) {
  const int value = static_cast<int>(bits);
  return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

namespace {

// Bad makes the walk Broken; Unsupported says only that this decoder cannot judge the photo.
enum class Parsed { Ok, Bad, Unsupported };

// SOF0 or SOF1: the precision, the size and the components with their sampling.
Parsed ReadFrame(std::span<const std::uint8_t> p, int& precision, int& width, int& height,
                 std::vector<FrameComponent>& frame) {
  if (!frame.empty() || p.size() < 6) return Parsed::Bad;
  precision = p[0];
  height = Be16(&p[1]);
  width = Be16(&p[3]);
  const std::size_t count = p[5];
  // Six fixed bytes and three for each component must fill the segment exactly: 15 for three
  // components.
  if ((precision != 8 && precision != 12) || width == 0 || count == 0 || count > 4 ||
      p.size() != 6 + 3 * count)
    return Parsed::Bad;
  if (height == 0) return Parsed::Unsupported;  // the height comes after the data (DNL)
  for (std::size_t i = 0; i < count; ++i) {
    const int h = p[7 + 3 * i] >> 4;
    const int v = p[7 + 3 * i] & 15;
    if (h < 1 || h > 4 || v < 1 || v > 4) return Parsed::Bad;
    frame.push_back({p[6 + 3 * i], h, v});
  }
  return Parsed::Ok;
}

// DHT: one table or more.
Parsed ReadHuffman(std::span<const std::uint8_t> p, JpegWalk::Tables& tables) {
  using Huffman = JpegWalk::Tables::Huffman;
  std::size_t at = 0;
  while (at < p.size()) {
    // One byte for kind and slot, then sixteen counts, one for each code length.
    if (p.size() - at < 17) return Parsed::Bad;
    const int kind = p[at] >> 4;
    const int slot = p[at] & 15;
    if (kind > 1 || slot > 3) return Parsed::Bad;
    std::size_t total = 0;
    for (int i = 1; i <= 16; ++i) total += p[at + i];
    // The limit of 256 keeps Build within `values`; the second test keeps the symbols within the
    // segment, and cannot wrap because 17 bytes are known to be there.
    if (total > 256 || p.size() - at - 17 < total) return Parsed::Bad;
    Huffman& table = kind == 0 ? tables.dc[slot] : tables.ac[slot];
    if (!table.Build(&p[at + 1], &p[at + 17], total)) return Parsed::Bad;
    at += 17 + total;
  }
  return Parsed::Ok;
}

}  // namespace

JpegWalk::JpegWalk() : header_(std::make_shared<Header>()) {}

void JpegWalk::Fail(Fault fault, std::int64_t at) {
  verdict_ = Verdict::Broken;
  fault_ = fault;
  stoppedAt_ = at;
}

// Lets a decoding step record the fault and return Fail in one expression.
JpegWalk::Outcome JpegWalk::Broke(Fault fault, std::int64_t at) {
  Fail(fault, at);
  return Outcome::Fail;
}

// `dcAbove_` has one entry for each column of blocks of the scan's first component.
std::int64_t JpegWalk::BlocksPerRow() const { return static_cast<std::int64_t>(dcAbove_.size()); }

// Pieces may be of any size and must come in order. The verdict is final once it leaves Going.
Verdict JpegWalk::Feed(std::span<const std::uint8_t> bytes) {
  if (verdict_ != Verdict::Going) return verdict_;
  if (!tables_ && header_.use_count() > 1) {
    // A copy of this walk shares the headers read so far; each goes on with its own.
    header_ = std::make_shared<Header>(*header_);
    // Copying the Header copies only the pointer to its tables, so without this a DHT read by one
    // walk would change the other's. No component points into the tables yet, as StartScan fills
    // those last.
    header_->tables = std::make_shared<Tables>(*header_->tables);
  }
  if (!tables_) {
    TakeHeaderBytes(bytes);
  } else {
    TakeCodedBytes(bytes, fed_);
  }
  // Moved on only after the bytes are handled, because both stages use `fed_` as the offset of the
  // first byte given.
  fed_ += static_cast<std::int64_t>(bytes.size());
  return verdict_;
}

void JpegWalk::TakeHeaderBytes(std::span<const std::uint8_t> bytes) {
  using Found = formats::JpegSegments::Found;
  Header& h = *header_;
  std::size_t i = 0;
  while (verdict_ == Verdict::Going) {
    const Found found = h.segments.Next(bytes, i);
    const std::int64_t at = fed_ + static_cast<std::int64_t>(i);  // past the bytes taken
    switch (found) {
      case Found::More: return;
      case Found::Fault: return Fail(Fault::Header, at - 1);
      case Found::Marker: TakeHeaderMarker(h.segments.Code(), at - 1); break;
      case Found::Payload:
        if (h.keep) h.payload.insert(h.payload.end(), h.segments.Piece().begin(),
                                     h.segments.Piece().end());
        break;
      case Found::SegmentEnd:
        EndSegment(at);
        // Once `tables_` is set the header is released and `h` must not be used again. The rest of
        // these bytes is already coded data, beginning at `at`.
        if (tables_) return TakeCodedBytes(bytes.subspan(i), at);
        break;
    }
  }
}

// A marker before the data, whose code is at `at` in the photo.
void JpegWalk::TakeHeaderMarker(std::uint8_t code, std::int64_t at) {
  // TEM, the reserved C8, restart markers, SOI and EOI have no place between the header segments.
  if (code == 0x01 || code == 0xC8 || (code >= 0xD0 && code <= 0xD9))
    return Fail(Fault::Header, at);
  // Progressive, lossless and arithmetic-coded photos may be whole, so they are not called broken.
  if (code >= 0xC2 && code <= 0xCF && code != formats::jpeg_marker::kDht) {
    verdict_ = Verdict::Unsupported;
    return;
  }
  Header& h = *header_;
  h.keep = code == 0xC0 || code == 0xC1 || code == formats::jpeg_marker::kDht ||
           code == formats::jpeg_marker::kDri || code == formats::jpeg_marker::kSos;
  h.payload.clear();
}

// The segment just read, which ends at `end` in the photo.
void JpegWalk::EndSegment(std::int64_t end) {
  Header& h = *header_;
  Parsed parsed = Parsed::Ok;
  switch (h.segments.Code()) {
    case 0xC0:
    case 0xC1: parsed = ReadFrame(h.payload, h.precision, h.width, h.height, h.frame); break;
    case 0xC4: parsed = ReadHuffman(h.payload, *h.tables); break;
    case 0xDD:
      if (h.payload.size() != 2) parsed = Parsed::Bad;
      else h.tables->restartInterval = Be16(h.payload.data());
      break;
    case 0xDA: parsed = StartScan() ? Parsed::Ok : Parsed::Bad; break;
    default: break;
  }
  // StartScan may have settled the verdict itself. It may also have released the header, so `h` is
  // not touched from here on.
  if (verdict_ != Verdict::Going) return;
  if (parsed == Parsed::Bad) Fail(Fault::Header, end);
  if (parsed == Parsed::Unsupported) verdict_ = Verdict::Unsupported;
}

// SOS: which components the scan holds, with their tables. The data begins after it.
bool JpegWalk::StartScan() {
  Header& h = *header_;
  const std::vector<std::uint8_t>& p = h.payload;
  if (h.frame.empty() || p.empty()) return false;
  const std::size_t count = p[0];
  // The count, two bytes for each component and three closing bytes: 10 for three components.
  if (count == 0 || count > 4 || p.size() != 4 + 2 * count) return false;
  // A sequential scan covers coefficients 0 to 63 in one pass, with no successive approximation.
  if (p[1 + 2 * count] != 0 || p[2 + 2 * count] != 63 || p[3 + 2 * count] != 0) return false;
  if (count != h.frame.size()) {
    verdict_ = Verdict::Unsupported;  // the components come in scans of their own
    // True although the walk stops, so that EndSegment does not turn Unsupported into a header
    // fault.
    return true;
  }
  Tables& tables = *h.tables;
  int hMax = 1, vMax = 1;
  for (const FrameComponent& c : h.frame) hMax = std::max(hMax, c.h), vMax = std::max(vMax, c.v);
  int blocks = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = std::find_if(h.frame.begin(), h.frame.end(),
                                [&](const FrameComponent& f) { return f.id == p[1 + 2 * i]; });
    const int dc = p[2 + 2 * i] >> 4, ac = p[2 + 2 * i] & 15;
    if (c == h.frame.end() || dc > 3 || ac > 3 || !tables.dc[dc].defined || !tables.ac[ac].defined)
      return false;
    // In a scan of one component an MCU is a single block, whatever sampling the frame gives.
    const bool interleaved = count > 1;
    tables.components.push_back({&tables.dc[dc], &tables.ac[ac], interleaved ? c->h : 1,
                                 interleaved ? c->v : 1});
    blocks += tables.components.back().h * tables.components.back().v;
  }
  // JPEG allows at most ten blocks in an MCU; 4:2:0 has 4 + 1 + 1 = 6. This also keeps the first
  // component's blocks within `firstDcs`.
  if (blocks > 10) return false;
  if (count > 1) {
    // An MCU spans 8 * hMax by 8 * vMax pixels, partial ones counted whole: 1920 by 1080 in 4:2:0
    // is 120 by 68, as 1080 / 16 is 67.5.
    tables.mcusPerRow = CeilDiv(h.width, 8 * hMax);
    tables.mcuRows = CeilDiv(h.height, 8 * vMax);
  } else {
    const FrameComponent& c = h.frame.front();
    tables.mcusPerRow = CeilDiv(CeilDiv(std::int64_t{h.width} * c.h, hMax), 8);
    tables.mcuRows = CeilDiv(CeilDiv(std::int64_t{h.height} * c.v, vMax), 8);
  }
  // For 8 bits of precision the limits are a DC of 2047, DC category 11 and AC category 10; for 12
  // bits they are 32767, 15 and 14.
  tables.dcLimit = (1 << (h.precision + 3)) - 1;
  tables.dcBits = h.precision + 3;
  tables.acBits = h.precision + 2;
  mcuCount_ = tables.mcusPerRow * tables.mcuRows;
  dcAbove_.assign(static_cast<std::size_t>(tables.mcusPerRow * tables.components.front().h),
                  kNoBlockAbove);
  // Setting `tables_` is what switches Feed to coded data, so it comes after everything the
  // decoder relies on is filled in.
  tables_ = std::move(h.tables);
  header_.reset();
  return true;
}

// Splits the bytes at the photo's sector boundaries, `at` being the offset of the first, so that
// each sector can be judged as a whole even when it arrives in several pieces.
void JpegWalk::TakeCodedBytes(std::span<const std::uint8_t> bytes, std::int64_t at) {
  while (!bytes.empty() && verdict_ == Verdict::Going) {
    const auto toBoundary = static_cast<std::size_t>(kSector - at % kSector);
    const std::span<const std::uint8_t> piece = bytes.first(std::min(toBoundary, bytes.size()));
    // Before the decoding, because the judgement needs the count of flat MCUs as it stood when the
    // sector began.
    JudgeSector(piece, at);
    TakeDataBytes(piece, at);
    const std::int64_t end = at + static_cast<std::int64_t>(piece.size());
    // Text is foreign whatever came before it; zeros are let pass after a run of flat MCUs.
    const bool foreign = sectorText_ || (sectorZeros_ && !flatBeforeSector_);
    // Judged only at the sector's end, and only if the sector began within coded data; the one
    // shared with the headers is left out. A fault or EOI met while decoding it takes precedence.
    if (end % kSector == 0 && sectorInData_ && foreign && verdict_ == Verdict::Going)
      Fail(Fault::ForeignSector, end - kSector);
    bytes = bytes.subspan(piece.size());
    at = end;
  }
}

// `bytes` lie within one sector, from `at` in the photo.
void JpegWalk::JudgeSector(std::span<const std::uint8_t> bytes, std::int64_t at) {
  // Only a sector's first byte resets the flags; later pieces of the same sector narrow them
  // further.
  if (at % kSector == 0) {
    sectorInData_ = true;
    sectorText_ = true;
    sectorZeros_ = true;
    flatBeforeSector_ = flatMcus_ >= kFlatBeforeZeros;
  }
  for (std::size_t i = 0; i < bytes.size() && (sectorText_ || sectorZeros_); ++i) {
    sectorText_ = sectorText_ && IsText(bytes[i]);
    sectorZeros_ = sectorZeros_ && bytes[i] == 0;
  }
}

void JpegWalk::TakeDataBytes(std::span<const std::uint8_t> bytes, std::int64_t at) {
  std::span<const std::uint8_t> data = bytes;
  std::int64_t base = at;
  // The carried bytes go before the new ones, and `base` moves back to the offset of the first of
  // them so that faults are still placed correctly.
  if (!carry_.empty()) {
    carry_.insert(carry_.end(), bytes.begin(), bytes.end());
    data = carry_;
    base = carryAt_;
  }
  // `acc_` and `count_` hold bits already taken from bytes before `data` but not yet used, as they
  // stood after the last complete step.
  Bits bits{data, 0, acc_, count_, false};
  std::size_t done = 0;
  while (verdict_ == Verdict::Going) {
    // Noted beforehand, because TakeMarker clears `awaitingMarker_` and a marker must not count as
    // an MCU.
    const bool marker = awaitingMarker_;
    const Outcome outcome = marker ? TakeMarker(bits, base) : DecodeMcu(bits, base);
    if (outcome != Outcome::Ok) break;
    // Only a completed step moves the saved state on. After More or Fail, the bits and position
    // used by the attempt are dropped with `bits`.
    done = bits.pos;
    acc_ = bits.acc;
    count_ = bits.count;
    if (!marker) {
      ++mcusDone_;
      const std::int64_t interval = tables_->restartInterval;
      // With an interval of 4 and 10 MCUs, markers are due after 4, 8 and 10, the last being the
      // EOI.
      awaitingMarker_ = mcusDone_ == mcuCount_ || (interval > 0 && mcusDone_ % interval == 0);
    }
  }
  if (verdict_ != Verdict::Going) {
    carry_.clear();
    return;
  }
  // What the last MCU begun holds so far waits for the bytes after it.
  std::vector<std::uint8_t> rest(data.begin() + static_cast<std::ptrdiff_t>(done), data.end());
  carryAt_ = base + static_cast<std::int64_t>(done);
  // Built apart first, because `data` may be a view of `carry_` itself.
  carry_ = std::move(rest);
  // A step still incomplete after this many bytes is given up, which also bounds the memory held
  // and the work repeated at each piece.
  if (carry_.size() > kMostCarry) Fail(Fault::MarkerInData, carryAt_);
}

// Decodes the blocks component by component in the scan's order. The flat count and the DC steps
// are recorded only when the whole MCU is in, so one that is decoded again is not counted twice.
JpegWalk::Outcome JpegWalk::DecodeMcu(Bits& bits, std::int64_t base) {
  std::int64_t column = 0;
  if (!tables_->components.empty()) {
    const Tables::ScanComponent& first = tables_->components.front();
    column = (mcusDone_ % tables_->mcusPerRow) * first.h;
  }
  // An MCU cut short by the end of the bytes given is decoded again from its start.
  const std::array<int, 4> predictions = predictions_;
  std::array<int, 16> firstDcs{};
  int firstBlocks = 0;
  bool mcuFlat = true;
  for (std::size_t c = 0; c < tables_->components.size(); ++c) {
    const Tables::ScanComponent& component = tables_->components[c];
    for (int v = 0; v < component.v; ++v) {
      for (int h = 0; h < component.h; ++h) {
        int dc = 0;
        bool flat = true;
        const Outcome outcome = DecodeBlock(bits, c, base, dc, flat);
        if (outcome != Outcome::Ok) {
          // Blocks finished before the data ran out have already moved their predictions; the next
          // attempt would add their differences a second time.
          predictions_ = predictions;
          return outcome;
        }
        if (c == 0) firstDcs[static_cast<std::size_t>(firstBlocks++)] = dc;
        mcuFlat = mcuFlat && flat;
      }
    }
  }
  flatMcus_ = mcuFlat ? flatMcus_ + 1 : 0;
  const int width = tables_->components.front().h;
  // Blocks come row by row within the MCU. With 2 by 2 sampling, MCU 5 of a row starts at column
  // 10 and its four blocks go to columns 10, 11, 10 and 11, so the lower two are compared with the
  // upper two.
  for (int b = 0; b < firstBlocks; ++b) RecordDc(column + b % width, firstDcs[static_cast<std::size_t>(b)]);
  return Outcome::Ok;
}

// Decodes one block, giving its DC and whether it is flat: no change of DC and no nonzero AC. AC
// values are checked for size and position but not kept.
JpegWalk::Outcome JpegWalk::DecodeBlock(Bits& bits, std::size_t component, std::int64_t base,
                                        int& dc, bool& flat) {
  const Tables& t = *tables_;
  const Tables::ScanComponent& c = t.components[component];
  int size = 0;
  if (Outcome o = DecodeValue(bits, *c.dc, base, size); o != Outcome::Ok) return o;
  if (size > t.dcBits) return Broke(Fault::ValueOutOfRange, base + static_cast<std::int64_t>(bits.Here()));
  int diff = 0;
  if (size > 0) {
    if (bits.Need(size) != Bits::Got::Ok) return Short(bits, base);
    diff = Extend(bits.Take(size), size);
  }
  // DC is coded as the difference from the same component's previous block, so a wrong one carries
  // on and tends to be caught by the limit below.
  dc = predictions_[component] + diff;
  flat = diff == 0;
  if (std::abs(dc) > t.dcLimit) return Broke(Fault::ValueOutOfRange, base + static_cast<std::int64_t>(bits.Here()));
  for (int k = 1; k < 64;) {
    int rs = 0;
    if (Outcome o = DecodeValue(bits, *c.ac, base, rs); o != Outcome::Ok) return o;
    // The high four bits count the zeros skipped, the low four give the size of the value after
    // them.
    const int run = rs >> 4, magnitude = rs & 15;
    const std::int64_t here = base + static_cast<std::int64_t>(bits.Here());
    if (magnitude == 0) {
      if (run == 0) break;  // end of block
      if (run != 15) return Broke(Fault::ValueOutOfRange, here);
      // A run of 15 with no value stands for sixteen zeros. Reaching 64 exactly just ends the
      // block; beyond that is a fault.
      k += 16;
      if (k > 64) return Broke(Fault::CoefficientPastEnd, here);
      continue;
    }
    flat = false;
    k += run;
    // `k` is now the value's own place: from 60, a run of 3 reaches the last coefficient, 63, and
    // a run of 4 is past the end.
    if (k > 63) return Broke(Fault::CoefficientPastEnd, here);
    if (magnitude > t.acBits) return Broke(Fault::ValueOutOfRange, here);
    if (bits.Need(magnitude) != Bits::Got::Ok) return Short(bits, base);
    // The bits are passed over to keep in step with the next code; their value is not needed.
    bits.Take(magnitude);
    ++k;
  }
  predictions_[component] = dc;
  return Outcome::Ok;
}

// The data given ran out (More), or a marker came where bits must (Fail).
JpegWalk::Outcome JpegWalk::Short(Bits& bits, std::int64_t base) {
  if (!bits.atMarker) return Outcome::More;
  // The byte after `pos` is there, because Fill sets `atMarker` only after looking at it.
  const bool eoi = bits.data[bits.pos + 1] == 0xD9;
  return Broke(eoi ? Fault::EoiBeforeLastMcu : Fault::MarkerInData,
               base + static_cast<std::int64_t>(bits.pos));
}

JpegWalk::Outcome JpegWalk::DecodeValue(Bits& bits, const Huffman& table, std::int64_t base,
                                        int& value) {
  // The answer is ignored on purpose: near the end of the data, fewer than 16 bits may still hold
  // a whole code.
  bits.Need(16);
  if (bits.count >= kFastBits) {
    const std::uint16_t entry = table.fast[bits.Peek(kFastBits)];
    if (entry != 0) {
      // An entry of 0x0305 uses 3 bits and gives the value 5; the other bits peeked at stay
      // unread.
      bits.Take(entry >> 8);
      value = entry & 0xFF;
      return Outcome::Ok;
    }
  }
  // Bit by bit for codes longer than the lookup covers, or when too few bits are left to use it.
  // The first length whose largest code is not exceeded is the match.
  std::int32_t code = 0;
  for (int length = 1; length <= 16; ++length) {
    if (bits.Need(1) != Bits::Got::Ok) return Short(bits, base);
    code = code << 1 | static_cast<std::int32_t>(bits.Take(1));
    if (code <= table.maxCode[length]) {
      value = table.values[static_cast<std::size_t>(table.firstValue[length] + code - table.minCode[length])];
      return Outcome::Ok;
    }
  }
  return Broke(Fault::NoSuchCode, base + static_cast<std::int64_t>(bits.Here()));
}

// After the MCU that closes a restart interval, or the last: padding of one bits to the byte's
// end, then the restart marker due or the EOI.
JpegWalk::Outcome JpegWalk::TakeMarker(Bits& bits, std::int64_t base) {
  // Brings in what is left before the marker, so that `count` and `atMarker` are current for the
  // tests below.
  bits.Fill();
  const bool last = mcusDone_ == mcuCount_;
  const Fault fault = last ? Fault::NoEoiAfterLastMcu : Fault::RestartOutOfOrder;
  const std::int64_t here = base + static_cast<std::int64_t>(bits.Here());
  // Eight bits or more left over are data, not padding.
  if (bits.count >= 8) return Broke(fault, here);
  // Three bits left over must be 111, which is 7.
  const std::uint32_t padding = (1u << bits.count) - 1;
  if (bits.count > 0 && bits.Peek(bits.count) != padding) return Broke(fault, here);
  if (!bits.atMarker) return Outcome::More;
  // Any number of FF fill bytes may come before the marker's code.
  std::size_t at = bits.pos;
  while (at < bits.data.size() && bits.data[at] == 0xFF) ++at;
  if (at == bits.data.size()) return Outcome::More;
  const std::uint8_t code = bits.data[at];
  if (last) {
    if (code != 0xD9) return Broke(fault, base + static_cast<std::int64_t>(at));
    verdict_ = Verdict::Ended;
    // The offset just past the EOI, so it is also the photo's length.
    stoppedAt_ = base + static_cast<std::int64_t>(at) + 1;
  } else {
    // Restart markers run from D0 to D7 and round again, so one out of turn shows that data is
    // missing or belongs elsewhere.
    if (code != 0xD0 + nextRestart_)
      return Broke(code == 0xD9 ? Fault::EoiBeforeLastMcu : fault, base + static_cast<std::int64_t>(at));
    nextRestart_ = (nextRestart_ + 1) & 7;
    // DC prediction starts again from zero in each restart interval.
    predictions_ = {};
  }
  bits.pos = at + 1;
  // The padding is dropped, since coded data begins anew on the byte after the marker.
  bits.acc = 0;
  bits.count = 0;
  bits.atMarker = false;
  awaitingMarker_ = false;
  return Outcome::Ok;
}

// Adds up how far each DC lies from that of the block above it. Blocks of the top row have none
// above and add nothing.
void JpegWalk::RecordDc(std::int64_t column, int dc) {
  int& above = dcAbove_[static_cast<std::size_t>(column)];
  if (above != kNoBlockAbove) {
    steps_.sum += std::abs(dc - above);
    ++steps_.count;
    rowSteps_.sum += std::abs(dc - above);
    // A row is closed by the number of steps, not by position, and its sums are then kept as the
    // last full row while counting starts afresh.
    if (++rowSteps_.count == BlocksPerRow()) lastRowSteps_ = std::exchange(rowSteps_, {});
  }
  above = dc;
}

}  // namespace salvorin::recovery::rebuild
