// WAV sound: a RIFF chunk of form WAVE, or its 64-bit form RF64 whose size is in the ds64 chunk.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>

#include "recovery/formats/Riff.h"
#include "recovery/kinds/Families.h"

namespace salvorin::recovery::kinds {
namespace {

using Step = FileEndFinder::Step;
using Verdict = FileEndFinder::Verdict;

using formats::FourCc;

// "RF64", -1, "WAVE", then the ds64 chunk with the 64-bit RIFF and data sizes.
constexpr std::size_t kRf64HeaderLength =
    formats::kRiffHeaderLength + formats::kChunkHeaderLength + formats::kDs64Length;

std::span<const std::uint8_t> Head(const std::uint8_t* bytes, std::size_t count) {
  return {bytes, count};
}

// The RIFF header of a WAV, RF64 or not.
std::optional<formats::RiffHeader> WaveHeader(std::span<const std::uint8_t> head) {
  const std::optional<formats::RiffHeader> riff = formats::ReadRiffHeader(head);
  if (!riff || riff->form != FourCc("WAVE")) return std::nullopt;
  return riff;
}

// An RF64 WAV's sizes, in the ds64 chunk that must come first.
std::optional<formats::Ds64> Rf64Sizes(std::span<const std::uint8_t> head) {
  const std::optional<formats::Chunk> first = formats::ReadChunk(head, formats::kRiffHeaderLength);
  return first ? formats::ReadDs64(head, *first) : std::nullopt;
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
    if (have_ < formats::kRiffHeaderLength) return true;
    const std::optional<formats::RiffHeader> riff = WaveHeader(Head(header_.data(), have_));
    if (!riff) return false;
    formats::Chunk file = riff->chunk;
    std::size_t headerLength = formats::kRiffHeaderLength;
    if (riff->Is64()) {
      if (have_ < kRf64HeaderLength) return true;
      const std::optional<formats::Ds64> sizes = Rf64Sizes(header_);
      if (!sizes || sizes->riffSize > formats::kLargestChunkSize) return false;
      file.size = sizes->riffSize;
      headerLength = kRf64HeaderLength;
    }
    end_ = static_cast<std::int64_t>(file.End());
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
  Rebuild RebuiltBy() const override { return Rebuild::None; }
  std::vector<ByteProbe> Probes() const override { return {{0, 'R'}}; }
  std::string_view Identify(const std::uint8_t* sector,
                            std::span<const std::uint8_t>) const override {
    const auto head = Head(sector, kRf64HeaderLength);
    const std::optional<formats::RiffHeader> riff = WaveHeader(head);
    if (!riff) return "";
    if (riff->Is64()) return Rf64Sizes(head) ? ".wav" : "";
    return riff->chunk.size >= 4 && IsChunkName(sector + formats::kRiffHeaderLength) ? ".wav" : "";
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
