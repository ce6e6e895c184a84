// Any bytes as a cut-off clip's media data: the walk's units lie within [begin, end) in order
// without overlap, each a NAL chain that fills it exactly, and with the runs between them they
// fill [begin, the walk's end) exactly. The input: a byte for the coding and the length size, a
// byte for the cluster size, a byte for where the walk begins, then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "recovery/formats/SampleIndex.h"
#include "recovery/rebuild/MediaWalk.h"

namespace {

using salvorin::fuzz::Require;
namespace formats = salvorin::recovery::formats;
namespace rebuild = salvorin::recovery::rebuild;

constexpr rebuild::WalkLimits kLimits{.mostUnits = 5000, .searchedAfterGap = 1 << 20};

void RequireTiled(const rebuild::WalkedMedia& walked, std::uint64_t begin) {
  std::size_t unit = 0;
  std::size_t run = 0;
  std::uint64_t at = begin;
  while (unit < walked.video.size() || run < walked.between.size()) {
    if (run < walked.between.size() && walked.between[run].offset == at) {
      Require(walked.between[run].size > 0, "no empty run between units");
      at += walked.between[run++].size;
    } else {
      Require(unit < walked.video.size() && walked.video[unit].offset == at,
              "the units and the runs between them follow one another without a hole or overlap");
      Require(walked.video[unit].size > 0, "no empty unit");
      at += walked.video[unit++].size;
    }
  }
  Require(at == walked.end, "they fill the walk up to its end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  salvorin::fuzz::FuzzInput input(data, size);
  const std::uint8_t form = input.Byte();
  const std::uint64_t cluster = std::uint64_t{512} << (input.Byte() % 5);
  const std::uint8_t beginAt = input.Byte();
  const std::string rest = input.Rest();
  // A buffer of the bytes' own size, so that a read past them is caught.
  const auto file = std::make_unique<std::uint8_t[]>(rest.size());
  std::memcpy(file.get(), rest.data(), rest.size());
  const std::span<const std::uint8_t> bytes(file.get(), rest.size());

  formats::Track track;
  track.coding = (form & 1) != 0 ? formats::SampleCoding::Hevc : formats::SampleCoding::Avc;
  track.nalLengthSize = (form & 6) == 0 ? 1 : (form & 6) == 2 ? 2 : 4;
  const std::uint64_t begin = std::min<std::uint64_t>(beginAt, bytes.size());
  const rebuild::ReadAt read = [bytes](std::int64_t offset, std::span<std::uint8_t> into) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > bytes.size() ||
        bytes.size() - static_cast<std::uint64_t>(offset) < into.size())
      return false;
    std::memcpy(into.data(), bytes.data() + offset, into.size());
    return true;
  };
  const rebuild::WalkedMedia walked = rebuild::WalkVideo(read, begin, bytes.size(), track.coding,
                                                         track.nalLengthSize, cluster, kLimits);

  Require(walked.end >= begin && walked.end <= bytes.size(), "the walk ends within the bytes");
  Require(walked.video.size() <= kLimits.mostUnits, "no more units than the limit");
  RequireTiled(walked, begin);
  for (const rebuild::VideoUnit& unit : walked.video) {
    const auto unitBytes = bytes.subspan(static_cast<std::size_t>(unit.offset), unit.size);
    Require(formats::LookAtSampleStart(track, unitBytes, unit.size) == formats::SampleLook::Fits,
            "each unit is a chain of NAL units that fills it");
  }
  return 0;
}
