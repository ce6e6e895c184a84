// JPEG photos, JFIF or Exif.
#include <algorithm>
#include <cstring>
#include <memory>

#include "recovery/kinds/Families.h"
#include "recovery/kinds/SectorBytes.h"

namespace salvorin::recovery::kinds {
namespace {

using Step = FileEndFinder::Step;
using Verdict = FileEndFinder::Verdict;

// Walks the marker structure: segments by their lengths (so an Exif thumbnail, with its own SOI
// and EOI, is passed over inside its APP1), entropy-coded data after each SOS up to the next
// marker that is neither a stuffed 0xFF00 nor RST0-7, and the EOI after a scan.
class JpegEndFinder final : public FileEndFinder {
 public:
  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>) override {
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
        case State::Skip: {
          const std::size_t n = std::min<std::size_t>(skip_, size - i);
          skip_ -= n;
          i += n;
          if (skip_ == 0) EndSegment();
          break;
        }
        default:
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
        state_ = State::Skip;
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
    state_ = State::Length0;
    return true;
  }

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

class JpegKind final : public Kind {
 public:
  std::string_view Name() const override { return "jpeg"; }
  std::string_view Description() const override { return "JPEG photos (JFIF, Exif)"; }
  std::string_view Extensions() const override { return ".jpg"; }
  FileClass Class() const override { return FileClass::Photo; }
  std::vector<ByteProbe> Probes() const override { return {{6, 'J'}, {6, 'E'}}; }
  std::string_view Identify(const std::uint8_t* sector,
                            std::span<const std::uint8_t>) const override {
    return Holds(sector, 6, "JFIF") || Holds(sector, 6, "Exif") ? ".jpg" : "";
  }
  std::unique_ptr<FileEndFinder> MakeEndFinder(std::int64_t) const override {
    return std::make_unique<JpegEndFinder>();
  }
  // Its budget caps it in every mode.
  bool RunsPastBudget() const override { return false; }
};

}  // namespace

KindList JpegKinds() {
  static const JpegKind jpeg;
  return {&jpeg};
}

}  // namespace salvorin::recovery::kinds
