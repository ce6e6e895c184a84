/*
 * Finds the end of a JPEG or AVI file while its bytes stream past, without holding the file in
 * memory. MakeFileEndFinder picks a finder by kind, and each finder keeps its place between Feed
 * calls, so one object serves one file and has to get the bytes in order from the first. The JPEG
 * finder is a state machine over markers and looks at the given bytes alone; the AVI finder
 * computes the end from chunk sizes and needs the look-ahead to see whether another chunk follows.
 * The `used` count in an answer is relative to the bytes of that call.
 */
#include "recovery/FileEnds.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace salvorin::recovery {
namespace {

using Step = FileEndFinder::Step;
using Verdict = FileEndFinder::Verdict;

// Walks the marker structure: segments by their lengths (so an Exif thumbnail, with its own SOI
// and EOI, is passed over inside its APP1), entropy-coded data after each SOS up to the next
// marker that is neither a stuffed 0xFF00 nor RST0-7, and the EOI after a scan.
class JpegEndFinder final : public FileEndFinder {
 public:
  // Segment bodies and entropy-coded data are crossed in runs, all other states take one byte at a
  // time. Every state survives the end of the buffer, so a marker or length may be split between
  // two calls.
  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>) override {
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
      switch (state_) {
        case State::Entropy: {
          const void* mark = std::memchr(data + i, 0xFF, size - i);
          if (mark == nullptr) return {Verdict::Going, size};
          // Moves past the 0xFF. If it was the last byte given, the EntropyMarker state makes the
          // first byte of the next call its code.
          i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - data) + 1;
          state_ = State::EntropyMarker;
          break;
        }
        case State::Skip: {
          const std::size_t n = std::min<std::size_t>(skip_, size - i);
          // What does not fit stays for the next call: with 5,000 bytes to skip and 1,000 at hand,
          // 4,000 remain.
          skip_ -= n;
          i += n;
          if (skip_ == 0) EndSegment();
          break;
        }
        default:
          // The refusal is tested before Done, because an EOI ahead of any scan sets Done and
          // still returns false.
          if (!TakeByte(data[i++])) return {Verdict::Broken, i};
          if (state_ == State::Done) return {Verdict::Ended, i};
      }
    }
    return {Verdict::Going, size};
  }

 private:
  enum class State { Soi0, Soi1, MarkerStart, MarkerCode, Length0, Length1, Skip, Entropy,
                     EntropyMarker, Done };

  // False when the byte cannot be there.
  bool TakeByte(std::uint8_t b) {
    switch (state_) {
      case State::Soi0: return Expect(b == 0xFF, State::Soi1);
      case State::Soi1: return Expect(b == 0xD8, State::MarkerStart);
      case State::MarkerStart: return Expect(b == 0xFF, State::MarkerCode);
      case State::MarkerCode: return TakeMarker(b);
      case State::EntropyMarker:
        // A stuffed zero or a restart marker belongs to the scan data, so the search for the next
        // 0xFF goes on.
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
        // The length includes its own two bytes, so less than 2 is impossible and would wrap the
        // unsigned subtraction below. Bytes 00 10 give 16, which leaves 14 to skip.
        if (length_ < 2) return false;
        skip_ = length_ - 2;
        state_ = State::Skip;
        if (skip_ == 0) EndSegment();
        return true;
      default: return false;
    }
  }

  // The state moves on even when the byte is wrong, so a finder that has answered Broken must not
  // be fed further.
  bool Expect(bool ok, State next) {
    state_ = next;
    return ok;
  }

  bool TakeMarker(std::uint8_t code) {
    // The state is left as it is, so FF FF D9 reads as one fill byte and then EOI, both between
    // segments and inside scan data.
    if (code == 0xFF) return true;  // fill byte
    if (code == 0xD9) {
      state_ = State::Done;
      return scanSeen_;
    }
    if (code == 0x00 || code == 0xD8 || (code >= 0x02 && code <= 0xBF)) return false;
    // These markers carry no length field, so the next byte has to be the 0xFF of another marker.
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
      state_ = State::MarkerStart;
      return true;
    }
    inScanHeader_ = code == 0xDA;
    state_ = State::Length0;
    return true;
  }

  // After an SOS header the scan data begins; after other segments a marker must follow. scanSeen_
  // stays set, so a file with several scans can end after any of them.
  void EndSegment() {
    if (inScanHeader_) scanSeen_ = true;
    state_ = inScanHeader_ ? State::Entropy : State::MarkerStart;
    inScanHeader_ = false;
  }

  State state_ = State::Soi0;
  std::size_t length_ = 0;
  std::size_t skip_ = 0;
  bool inScanHeader_ = false;
  bool scanSeen_ = false;
};

std::uint32_t LittleEndian32(const std::uint8_t* p) {
  // The top byte is widened to unsigned first, since shifting a value of 0x80 or more by 24 would
  // not fit a signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// RIFF chunks are padded to an even length.
std::int64_t RiffChunkLength(std::uint32_t size) { return 8 + std::int64_t{size} + (size & 1); }

// The RIFF size plus 8, and the AVIX RIFF chunks that directly follow it (clips over 1 GiB).
class AviEndFinder final : public FileEndFinder {
 public:
  explicit AviEndFinder(std::int64_t roomOnSource) : room_(roomOnSource) {}

  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> following) override {
    // The first call must bring at least the 12 header bytes, or the file is given up as Broken. A
    // chunk that claims more than the source has left is refused too.
    if (fed_ == 0) {
      if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
          std::memcmp(bytes.data() + 8, "AVI ", 4) != 0)
        return {Verdict::Broken, 0};
      end_ = RiffChunkLength(LittleEndian32(bytes.data() + 4));
      if (room_ >= 0 && end_ > room_) return {Verdict::Broken, 0};
    }
    const auto size = static_cast<std::int64_t>(bytes.size());
    // Loops because several AVIX chunks may end within one buffer, each moving end_ on. With 600
    // bytes fed, 500 given and end_ at 1,000, the end lies 400 bytes into this buffer; without an
    // AVIX chunk there the answer is Ended with 400.
    while (fed_ + size >= end_) {
      const auto at = static_cast<std::size_t>(end_ - fed_);
      if (!NextChunkIsAvix(bytes.subspan(at), following)) {
        fed_ += size;
        return {Verdict::Ended, at};
      }
    }
    fed_ += size;
    return {Verdict::Going, bytes.size()};
  }

 private:
  // Looks at the 12 bytes after the end: a RIFF AVIX chunk there that fits the source is taken in.
  bool NextChunkIsAvix(std::span<const std::uint8_t> rest, std::span<const std::uint8_t> following) {
    std::array<std::uint8_t, 12> header{};
    const std::size_t fromRest = std::min(rest.size(), header.size());
    std::copy_n(rest.begin(), fromRest, header.begin());
    // The header may straddle both spans, for example 5 bytes here and 7 in `following`. With
    // fewer than 12 in all, the file is taken to end here.
    if (fromRest + following.size() < header.size()) return false;
    std::copy_n(following.begin(), header.size() - fromRest, header.begin() + fromRest);
    if (std::memcmp(header.data(), "RIFF", 4) != 0 || std::memcmp(header.data() + 8, "AVIX", 4) != 0)
      return false;
    const std::int64_t end = end_ + RiffChunkLength(LittleEndian32(header.data() + 4));
    if (room_ >= 0 && end > room_) return false;
    // Moved only when the chunk is accepted, so a refusal leaves the end found before it.
    end_ = end;
    return true;
  }

  std::int64_t room_;
  std::int64_t fed_ = 0;
  // Like room_ and fed_, counted from the first byte of the file, which is what lets Feed compare
  // them directly.
  std::int64_t end_ = 0;
};

}  // namespace

std::unique_ptr<FileEndFinder> MakeFileEndFinder(HitKind kind, std::int64_t roomOnSource) {
  switch (kind) {
    case HitKind::Jpeg: return std::make_unique<JpegEndFinder>();
    case HitKind::Avi: return std::make_unique<AviEndFinder>(roomOnSource);
    default: return nullptr;
  }
}

}  // namespace salvorin::recovery
