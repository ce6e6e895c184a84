// WAV sound: a RIFF chunk of form WAVE, or its 64-bit form RF64 whose size is in the ds64 chunk.
#include <algorithm>
#include <array>
#include <memory>

#include "recovery/kinds/Families.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::kinds {
namespace {

using Step = FileEndFinder::Step;
using Verdict = FileEndFinder::Verdict;

constexpr std::size_t kRiffHeaderLength = 12;  // "RIFF", size, "WAVE"
// "RF64", -1, "WAVE", then "ds64", its size and the 64-bit RIFF size.
constexpr std::size_t kRf64HeaderLength = 28;
constexpr std::size_t kRf64RiffSizeAt = 20;
// Past this a 64-bit size is no size a source can hold, and adding to it could overflow.
constexpr std::uint64_t kLargestRf64Size = std::uint64_t{1} << 60;

bool IsRiffWave(const std::uint8_t* bytes) {
  return Holds(bytes, 0, "RIFF") && Holds(bytes, 8, "WAVE");
}
bool IsRf64Wave(const std::uint8_t* bytes) {
  return Holds(bytes, 0, "RF64") && Holds(bytes, 8, "WAVE") && Holds(bytes, 12, "ds64");
}

// RIFF chunks are padded to an even length.
std::int64_t PaddedEnd(std::uint64_t size) {
  return static_cast<std::int64_t>(8 + size + (size & 1));
}

// The first chunk of a RIFF WAVE has a name of four printable characters ("fmt ", "JUNK", "bext").
bool IsChunkName(const std::uint8_t* name) {
  return std::all_of(name, name + 4, [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; });
}

// The file's length is in its header: RIFF size + 8, or for RF64 the ds64 chunk's RIFF size + 8.
class WaveEndFinder final : public FileEndFinder {
 public:
  explicit WaveEndFinder(std::int64_t roomOnSource) : room_(roomOnSource) {}

  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>) override {
    if (end_ == 0) {
      const std::size_t copied = std::min(header_.size() - have_, bytes.size());
      std::copy_n(bytes.begin(), copied, header_.begin() + static_cast<std::ptrdiff_t>(have_));
      have_ += copied;
      if (!TakeHeader()) return {Verdict::Broken, copied};
    }
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (end_ != 0 && fed_ + size >= end_)
      return {Verdict::Ended, static_cast<std::size_t>(end_ - fed_)};
    fed_ += size;
    return {Verdict::Going, bytes.size()};
  }

  bool KnowsEnd() const override { return end_ > fed_; }

 private:
  // False when the header read so far cannot begin a WAV or its length cannot fit; sets end_
  // once the header is complete.
  bool TakeHeader() {
    if (have_ < kRiffHeaderLength) return true;
    std::size_t headerLength = kRiffHeaderLength;
    if (IsRiffWave(header_.data())) {
      end_ = PaddedEnd(LittleEndian32(header_.data() + 4));
    } else if (!Holds(header_.data(), 0, "RF64")) {
      return false;
    } else if (have_ < kRf64HeaderLength) {
      return true;
    } else {
      const std::uint64_t riffSize = LittleEndian64(header_.data() + kRf64RiffSizeAt);
      if (!IsRf64Wave(header_.data()) || riffSize > kLargestRf64Size) return false;
      end_ = PaddedEnd(riffSize);
      headerLength = kRf64HeaderLength;
    }
    return end_ >= static_cast<std::int64_t>(headerLength) && (room_ < 0 || end_ <= room_);
  }

  std::int64_t room_;
  std::array<std::uint8_t, kRf64HeaderLength> header_{};
  std::size_t have_ = 0;
  std::int64_t fed_ = 0;
  std::int64_t end_ = 0;
};

class WaveKind final : public Kind {
 public:
  std::string_view Name() const override { return "wav"; }
  std::string_view Description() const override { return "WAV sound (RIFF, RF64)"; }
  std::string_view Extensions() const override { return ".wav"; }
  FileClass Class() const override { return FileClass::Sound; }
  Decoder DecodedBy() const override { return Decoder::WaveHeader; }
  OwnDate DatedBy() const override { return OwnDate::None; }
  bool Rebuildable() const override { return false; }
  std::vector<ByteProbe> Probes() const override { return {{0, 'R'}}; }
  std::string_view Identify(const std::uint8_t* sector,
                            std::span<const std::uint8_t>) const override {
    const bool riff =
        IsRiffWave(sector) && LittleEndian32(sector + 4) >= 4 && IsChunkName(sector + 12);
    return riff || IsRf64Wave(sector) ? ".wav" : "";
  }
  std::unique_ptr<FileEndFinder> MakeEndFinder(std::int64_t roomOnSource) const override {
    return std::make_unique<WaveEndFinder>(roomOnSource);
  }
};

}  // namespace

KindList WaveKinds() {
  static const WaveKind wav;
  return {&wav};
}

}  // namespace salvorin::recovery::kinds
