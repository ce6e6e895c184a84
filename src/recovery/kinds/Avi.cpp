// AVI clips: a RIFF chunk of form AVI, and the AVIX chunks that carry a clip past 1 GiB.
#include <array>
#include <memory>
#include <optional>
#include <span>

#include "recovery/formats/Riff.h"
#include "recovery/kinds/BytesAtHand.h"
#include "recovery/kinds/Families.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::kinds {
namespace {

using Step = FileEndFinder::Step;
using Verdict = FileEndFinder::Verdict;

using formats::FourCc;

static_assert(formats::kRiffHeaderLength <= BytesAtHand::kKept);

// A RIFF chunk of an AVI's form ("AVI ", "AVIX").
std::optional<formats::RiffHeader> AviHeader(std::span<const std::uint8_t> head,
                                             std::uint32_t form) {
  const std::optional<formats::RiffHeader> riff = formats::ReadRiffHeader(head);
  if (!riff || riff->Is64() || riff->form != form) return std::nullopt;
  return riff;
}

// The RIFF size plus 8, and the AVIX RIFF chunks that directly follow it (clips over 1 GiB). A
// header not at hand yet is waited for.
class AviEndFinder final : public FileEndFinder {
 public:
  explicit AviEndFinder(std::int64_t roomOnSource) : room_(roomOnSource), atHand_(roomOnSource) {}

  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> following) override {
    atHand_.Feed(bytes, following);
    if (end_ == 0) {
      const Found riff = TakeChunk(0, FourCc("AVI "));
      if (riff == Found::NotAtHand) return {Verdict::Going, bytes.size()};
      if (riff == Found::No) return {Verdict::Broken, 0};
    }
    while (static_cast<std::uint64_t>(end_) <= atHand_.End()) {
      const Found avix = TakeChunk(end_, FourCc("AVIX"));
      if (avix == Found::NotAtHand) break;
      if (avix == Found::No) return {Verdict::Ended, atHand_.UsedUpTo(end_)};
    }
    return {Verdict::Going, bytes.size()};
  }

  bool KnowsEnd() const override { return static_cast<std::uint64_t>(end_) > atHand_.End(); }

 private:
  enum class Found { Yes, No, NotAtHand };

  // Takes in the RIFF chunk of form `form` at `at` when it is there and fits the source. Bytes
  // that the source's end keeps from being at hand hold no chunk.
  Found TakeChunk(std::int64_t at, std::uint32_t form) {
    std::array<std::uint8_t, formats::kRiffHeaderLength> header{};
    if (!atHand_.Copy(static_cast<std::uint64_t>(at), header.size(), header.data()))
      return atHand_.SourceEndInSight() ? Found::No : Found::NotAtHand;
    const std::optional<formats::RiffHeader> riff = AviHeader(header, form);
    if (!riff) return Found::No;
    const std::int64_t end = at + static_cast<std::int64_t>(riff->chunk.End());
    if (room_ >= 0 && end > room_) return Found::No;
    end_ = end;
    return Found::Yes;
  }

  std::int64_t room_;
  BytesAtHand atHand_;
  std::int64_t end_ = 0;
};

class AviKind final : public Kind {
 public:
  std::string_view Name() const override { return "avi"; }
  std::string_view Description() const override { return "AVI clips"; }
  std::string_view Extensions() const override { return ".avi"; }
  FileClass Class() const override { return FileClass::Clip; }
  Decoder DecodedBy() const override { return Decoder::AviClip; }
  OwnDate DatedBy() const override { return OwnDate::None; }
  Rebuild RebuiltBy() const override { return Rebuild::None; }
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
