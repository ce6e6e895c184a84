// Fujifilm RAF raws: a fixed header whose directory gives each part's offset and length.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "recovery/kinds/Families.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::kinds {
namespace {

using Step = FileEndFinder::Step;
using Verdict = FileEndFinder::Verdict;

// The directory's big-endian (offset, length) pairs: the embedded JPEG, the RAF directory, the
// raw data, and on some bodies a second RAF directory and raw data.
constexpr std::size_t kJpegPair = 0x54;
constexpr std::size_t kPairs[] = {kJpegPair, 0x5C, 0x64, 0x78, 0x80};
constexpr std::size_t kDirectoryEnd = 0x88;

// The end is the farthest part's end: the parts are not in a fixed order. The JPEG follows the
// header directly, so its offset tells how far the header reaches: pairs past it are absent, as
// are those whose offset is 0.
class RafEndFinder final : public FileEndFinder {
 public:
  explicit RafEndFinder(std::int64_t roomOnSource) : room_(roomOnSource) {}

  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>) override {
    const std::uint64_t start = fed_;
    fed_ += bytes.size();
    if (held_ < header_.size()) {
      const std::size_t n = std::min(bytes.size(), header_.size() - held_);
      std::copy_n(bytes.begin(), n, header_.begin() + static_cast<std::ptrdiff_t>(held_));
      held_ += n;
      if (held_ == header_.size() && !FindEnd()) return {Verdict::Broken, 0};
    }
    if (end_ == 0 || end_ > fed_) return {Verdict::Going, bytes.size()};
    return {Verdict::Ended, static_cast<std::size_t>(end_ - start)};
  }

  bool KnowsEnd() const override { return end_ > fed_; }

 private:
  // False when the header gives no end the source can hold.
  bool FindEnd() {
    if (!Holds(header_.data(), 0, "FUJIFILMCCD-RAW ")) return false;
    const std::uint32_t headerEnd = BigEndian32(header_.data() + kJpegPair);
    for (const std::size_t pair : kPairs) {
      const std::uint32_t offset = BigEndian32(header_.data() + pair);
      if (offset == 0 || (pair != kJpegPair && pair + 8 > headerEnd)) continue;
      end_ = std::max(end_, std::uint64_t{offset} + BigEndian32(header_.data() + pair + 4));
    }
    return end_ >= kDirectoryEnd && (room_ < 0 || end_ <= static_cast<std::uint64_t>(room_));
  }

  std::int64_t room_;
  std::array<std::uint8_t, kDirectoryEnd> header_{};
  std::size_t held_ = 0;
  std::uint64_t fed_ = 0;
  std::uint64_t end_ = 0;
};

class RafKind final : public Kind {
 public:
  std::string_view Name() const override { return "raf"; }
  std::string_view Description() const override { return "Fujifilm RAF raw photos"; }
  std::string_view Extensions() const override { return ".raf"; }
  FileClass Class() const override { return FileClass::Raw; }
  Decoder DecodedBy() const override { return Decoder::Raw; }
  OwnDate DatedBy() const override { return OwnDate::None; }
  Rebuild RebuiltBy() const override { return Rebuild::None; }
  std::vector<ByteProbe> Probes() const override { return {{0, 'F'}}; }
  std::string_view Identify(const std::uint8_t* sector,
                            std::span<const std::uint8_t>) const override {
    return Holds(sector, 0, "FUJIFILMCCD-RAW ") ? ".raf" : "";
  }
  std::unique_ptr<FileEndFinder> MakeEndFinder(std::int64_t roomOnSource) const override {
    return std::make_unique<RafEndFinder>(roomOnSource);
  }
};

}  // namespace

KindList RafKinds() {
  static const RafKind raf;
  return {&raf};
}

}  // namespace salvorin::recovery::kinds
