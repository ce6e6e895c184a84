// MPEG transport streams: camcorder M2TS (192-byte packets, each after a 4-byte arrival time
// stamp) and plain 188-byte TS. A stream has no length of its own: it ends where its packets stop,
// or where a new stream's tables start again.
#include <array>
#include <memory>
#include <optional>

#include "recovery/kinds/BytesAtHand.h"
#include "recovery/kinds/Families.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::kinds {
namespace {

using Step = FileEndFinder::Step;
using Verdict = FileEndFinder::Verdict;

struct Layout {
  std::size_t packetSize;
  std::size_t syncAt;  // where the TS packet begins inside a packet
  bool arrivalTimes;
  std::string_view extension;

  std::size_t HeaderLength() const { return syncAt + 4; }
};

constexpr Layout kCamcorder{192, 4, true, ".mts"};
constexpr Layout kBroadcast{188, 0, false, ".ts"};
constexpr std::array<const Layout*, 2> kLayouts{&kCamcorder, &kBroadcast};
constexpr std::size_t kLongestHeader = 8;
static_assert(kLongestHeader <= BytesAtHand::kKept);
constexpr std::size_t kTsPacketSize = 188;

constexpr std::uint8_t kSync = 0x47;
// The tables a stream starts with and repeats: the program association table, and the service
// description table that some muxers write before it.
constexpr std::uint16_t kPatPid = 0x0000;
constexpr std::uint16_t kSdtPid = 0x0011;
constexpr std::uint8_t kPatTableId = 0x00;
constexpr std::uint8_t kSdtTableId = 0x42;
constexpr std::size_t kShortestSection = 9;
constexpr std::size_t kLongestSection = 1021;

// Arrival time stamps count a 27 MHz clock in 30 bits, so they wrap every 40 s or so.
constexpr std::uint32_t kArrivalMask = 0x3FFFFFFF;
constexpr std::uint32_t kArrivalTicksPerSecond = 27'000'000;
// A stream's next packet arrives within a second of the one before it; a step back of more than a
// millisecond is a clock that started again.
constexpr std::uint32_t kLongestArrivalGap = kArrivalTicksPerSecond;
constexpr std::uint32_t kArrivalJitter = kArrivalTicksPerSecond / 1000;

struct PacketHeader {
  std::uint32_t arrival;  // M2TS only
  bool sync;
  bool unitStart;
  std::uint16_t pid;
  std::uint8_t counter;
  std::uint8_t control;  // 1 payload, 2 adaptation field, 3 both; 0 is never written
};

PacketHeader ReadHeader(const std::uint8_t* packet, const Layout& layout) {
  const std::uint8_t* ts = packet + layout.syncAt;
  return {layout.arrivalTimes ? BigEndian32(packet) & kArrivalMask : 0,
          ts[0] == kSync,
          (ts[1] & 0x40) != 0,
          static_cast<std::uint16_t>(((ts[1] & 0x1F) << 8) | ts[2]),
          static_cast<std::uint8_t>(ts[3] & 0x0F),
          static_cast<std::uint8_t>(ts[3] >> 4 & 0x03)};
}

bool InRhythm(const PacketHeader& header) { return header.sync && header.control != 0; }
bool CarriesPayload(const PacketHeader& header) { return (header.control & 1) != 0; }
bool OnTablePid(const PacketHeader& header) {
  return header.pid == kPatPid || header.pid == kSdtPid;
}
bool StartsTable(const PacketHeader& header) {
  return InRhythm(header) && header.unitStart && CarriesPayload(header) && OnTablePid(header);
}

// Whether the TS packet `ts` (188 bytes at hand) begins a PAT or SDT section with a sane header.
bool BeginsTableSection(const std::uint8_t* ts, const PacketHeader& header) {
  if (!StartsTable(header)) return false;
  std::size_t payload = 4;
  if ((header.control & 2) != 0) payload += 1 + std::size_t{ts[4]};
  if (payload >= kTsPacketSize) return false;
  const std::size_t section = payload + 1 + ts[payload];
  if (section + 3 > kTsPacketSize) return false;
  const std::uint8_t tableId = header.pid == kPatPid ? kPatTableId : kSdtTableId;
  const std::size_t length =
      static_cast<std::size_t>((ts[section + 1] & 0x0F) << 8) | ts[section + 2];
  return ts[section] == tableId && (ts[section + 1] & 0x80) != 0 && length >= kShortestSection &&
         length <= kLongestSection;
}

// Three packets in step in the sector, the first beginning a table.
bool BeginsStream(const std::uint8_t* sector, const Layout& layout) {
  for (std::size_t at = layout.syncAt; at < static_cast<std::size_t>(kSectorSize);
       at += layout.packetSize)
    if (sector[at] != kSync) return false;
  return BeginsTableSection(sector + layout.syncAt, ReadHeader(sector, layout));
}

// The layout whose header, at a stream's first byte, begins a table.
const Layout* LayoutOf(const std::uint8_t* header) {
  for (const Layout* layout : kLayouts)
    if (StartsTable(ReadHeader(header, *layout))) return layout;
  return nullptr;
}

// Packet after packet in the layout of the first. The stream ends before a packet that is out of
// rhythm (no sync byte), and before a table that starts another stream: its continuity counter
// does not follow the table's last packet, or (M2TS, while its clock runs steadily) its arrival
// time stamp does not follow the packet before. Some muxers write arrival time stamps that jump
// about; those are not taken as a clock. A packet header not at hand yet is waited for.
class TransportStreamEndFinder final : public FileEndFinder {
 public:
  explicit TransportStreamEndFinder(std::int64_t roomOnSource) : atHand_(roomOnSource) {}

  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> following) override {
    atHand_.Feed(bytes, following);
    while (next_ <= atHand_.End()) {
      const Judged judged = JudgePacketAt();
      if (judged == Judged::NotAtHand) break;
      if (judged == Judged::NotStream) {
        if (packets_ == 0) return {Verdict::Broken, 0};
        return {Verdict::Ended, atHand_.UsedUpTo(next_)};
      }
      next_ += layout_->packetSize;
    }
    return {Verdict::Going, bytes.size()};
  }

  // The sector is the stream's own when the packet that begins in it next continues the stream.
  // A header that the bytes fed so far cut is judged with its own bytes.
  bool Continues(const std::uint8_t* sector) const override {
    if (layout_ == nullptr || next_ < atHand_.End()) return false;
    const PacketHeader header = ReadHeader(sector + (next_ - atHand_.End()), *layout_);
    return InRhythm(header) && !StartsAnotherStream(header);
  }

 private:
  enum class Clock { Unknown, Steady, Wild };
  enum class Judged { Stream, NotStream, NotAtHand };

  std::size_t HeaderLength() const { return layout_ ? layout_->HeaderLength() : kLongestHeader; }

  // Whether the packet at next_ belongs to the stream. Bytes that the source's end keeps from
  // being at hand hold no packet of it.
  Judged JudgePacketAt() {
    if (packets_ > 0 && atHand_.SourceEndsBy(next_)) return Judged::NotStream;
    std::array<std::uint8_t, kLongestHeader> header{};
    if (!atHand_.Copy(next_, HeaderLength(), header.data()))
      return atHand_.SourceEndInSight() ? Judged::NotStream : Judged::NotAtHand;
    return TakeHeader(header.data()) ? Judged::Stream : Judged::NotStream;
  }

  // Whether the packet whose header `bytes` holds belongs to the stream; records it if so.
  bool TakeHeader(const std::uint8_t* bytes) {
    if (layout_ == nullptr) layout_ = LayoutOf(bytes);
    if (layout_ == nullptr) return false;
    const PacketHeader header = ReadHeader(bytes, *layout_);
    if (!InRhythm(header) || StartsAnotherStream(header)) return false;
    if (packets_ == 0 && !StartsTable(header)) return false;
    Record(header);
    return true;
  }

  bool StartsAnotherStream(const PacketHeader& header) const {
    if (!StartsTable(header)) return false;
    const std::optional<std::uint8_t>& last = lastTableCounter_[TableSlot(header)];
    if (last && header.counter != ((*last + 1) & 0x0F)) return true;
    return clock_ == Clock::Steady && !ArrivesNext(header.arrival);
  }

  bool ArrivesNext(std::uint32_t arrival) const {
    const std::uint32_t step = (arrival - lastArrival_) & kArrivalMask;
    return step <= kLongestArrivalGap || step >= kArrivalMask + 1 - kArrivalJitter;
  }

  void Record(const PacketHeader& header) {
    if (OnTablePid(header) && CarriesPayload(header))
      lastTableCounter_[TableSlot(header)] = header.counter;
    if (layout_->arrivalTimes) {
      if (packets_ > 0)
        clock_ = clock_ != Clock::Wild && ArrivesNext(header.arrival) ? Clock::Steady : Clock::Wild;
      lastArrival_ = header.arrival;
    }
    ++packets_;
  }

  static std::size_t TableSlot(const PacketHeader& header) { return header.pid == kPatPid ? 0 : 1; }

  BytesAtHand atHand_;
  const Layout* layout_ = nullptr;
  std::uint64_t next_ = 0;  // where the next packet to judge begins
  std::uint64_t packets_ = 0;
  std::array<std::optional<std::uint8_t>, 2> lastTableCounter_{};
  std::uint32_t lastArrival_ = 0;
  Clock clock_ = Clock::Unknown;
};

class TransportStreamKind final : public Kind {
 public:
  std::string_view Name() const override { return "mts"; }
  std::string_view Description() const override { return "MPEG transport stream clips (M2TS, TS)"; }
  std::string_view Extensions() const override { return ".mts .ts"; }
  FileClass Class() const override { return FileClass::Clip; }
  Decoder DecodedBy() const override { return Decoder::TransportClip; }
  OwnDate DatedBy() const override { return OwnDate::None; }
  Rebuild RebuiltBy() const override { return Rebuild::None; }
  std::vector<ByteProbe> Probes() const override {
    return {{static_cast<std::uint16_t>(kBroadcast.syncAt), kSync},
            {static_cast<std::uint16_t>(kCamcorder.syncAt), kSync}};
  }
  std::string_view Identify(const std::uint8_t* sector,
                            std::span<const std::uint8_t>) const override {
    for (const Layout* layout : kLayouts)
      if (BeginsStream(sector, *layout)) return layout->extension;
    return "";
  }
  std::unique_ptr<FileEndFinder> MakeEndFinder(std::int64_t roomOnSource) const override {
    return std::make_unique<TransportStreamEndFinder>(roomOnSource);
  }
};

}  // namespace

KindList TransportStreamKinds() {
  static const TransportStreamKind mts;
  return {&mts};
}

}  // namespace salvorin::recovery::kinds
