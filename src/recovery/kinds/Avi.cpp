// AVI clips: a RIFF chunk of form AVI, and the AVIX chunks that carry a clip past 1 GiB.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "recovery/kinds/Families.h"
#include "recovery/kinds/SectorBytes.h"

namespace salvorin::recovery::kinds {
namespace {

using Step = FileEndFinder::Step;
using Verdict = FileEndFinder::Verdict;

// RIFF chunks are padded to an even length.
std::int64_t RiffChunkLength(std::uint32_t size) { return 8 + std::int64_t{size} + (size & 1); }

// The RIFF size plus 8, and the AVIX RIFF chunks that directly follow it (clips over 1 GiB).
class AviEndFinder final : public FileEndFinder {
 public:
  explicit AviEndFinder(std::int64_t roomOnSource) : room_(roomOnSource) {}

  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> following) override {
    if (fed_ == 0) {
      if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
          std::memcmp(bytes.data() + 8, "AVI ", 4) != 0)
        return {Verdict::Broken, 0};
      end_ = RiffChunkLength(LittleEndian32(bytes.data() + 4));
      if (room_ >= 0 && end_ > room_) return {Verdict::Broken, 0};
    }
    const auto size = static_cast<std::int64_t>(bytes.size());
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

  bool KnowsEnd() const override { return end_ > fed_; }

 private:
  // Looks at the 12 bytes after the end: a RIFF AVIX chunk there that fits the source is taken in.
  bool NextChunkIsAvix(std::span<const std::uint8_t> rest, std::span<const std::uint8_t> following) {
    std::array<std::uint8_t, 12> header{};
    const std::size_t fromRest = std::min(rest.size(), header.size());
    std::copy_n(rest.begin(), fromRest, header.begin());
    if (fromRest + following.size() < header.size()) return false;
    std::copy_n(following.begin(), header.size() - fromRest, header.begin() + fromRest);
    if (std::memcmp(header.data(), "RIFF", 4) != 0 || std::memcmp(header.data() + 8, "AVIX", 4) != 0)
      return false;
    const std::int64_t end = end_ + RiffChunkLength(LittleEndian32(header.data() + 4));
    if (room_ >= 0 && end > room_) return false;
    end_ = end;
    return true;
  }

  std::int64_t room_;
  std::int64_t fed_ = 0;
  std::int64_t end_ = 0;
};

class AviKind final : public Kind {
 public:
  std::string_view Name() const override { return "avi"; }
  std::string_view Description() const override { return "AVI clips"; }
  std::string_view Extensions() const override { return ".avi"; }
  FileClass Class() const override { return FileClass::Clip; }
  std::vector<ByteProbe> Probes() const override { return {{0, 'R'}}; }
  std::string_view Identify(const std::uint8_t* sector,
                            std::span<const std::uint8_t>) const override {
    return Holds(sector, 0, "RIFF") && Holds(sector, 8, "AVI") ? ".avi" : "";
  }
  std::unique_ptr<FileEndFinder> MakeEndFinder(std::int64_t roomOnSource) const override {
    return std::make_unique<AviEndFinder>(roomOnSource);
  }
  // Its budget caps it in every mode.
  bool RunsPastBudget() const override { return false; }
};

}  // namespace

KindList AviKinds() {
  static const AviKind avi;
  return {&avi};
}

}  // namespace salvorin::recovery::kinds
