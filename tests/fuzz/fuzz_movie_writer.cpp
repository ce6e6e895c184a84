// Any bytes as a reference moov, and samples made from the input: a moov written reads back
// through ReadSampleIndex with the very samples given, track by track, or the writer names a
// fault; nothing is read past the reference's bytes.
// The input: a byte for the count of tracks (up to 3); for each, a byte for its reference track,
// a byte for its count of samples, a byte for how far its first offset is shifted up (to pass
// 4 GiB), 4 bytes of that offset and 4 bytes that seed its samples' sizes, gaps and key frames;
// then the reference moov. Numbers least significant first.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "recovery/formats/MovieWriter.h"
#include "recovery/formats/SampleIndex.h"

namespace {

using salvorin::fuzz::Require;
namespace formats = salvorin::recovery::formats;

constexpr std::size_t kMostTracks = 3;
constexpr std::size_t kMostReferenceTrack = 7;
constexpr std::size_t kMostSamples = 200;
constexpr std::size_t kMostShift = 40;

// A small generator of numbers, so that a few bytes give a whole track of samples.
class Seeded {
 public:
  explicit Seeded(std::uint32_t seed) : state_(seed | 1) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

// Samples mostly back to back, as one chunk; now and then a gap, and now and then one that goes
// back, which the writer must refuse.
std::vector<formats::NewSample> SamplesFrom(std::uint64_t first, std::size_t count,
                                            std::uint32_t seed) {
  Seeded numbers(seed);
  std::vector<formats::NewSample> samples;
  std::uint64_t offset = first;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t drawn = numbers.Next();
    const auto size = static_cast<std::uint32_t>(drawn % 3000);
    samples.push_back({offset, size, (drawn & 0x10000) != 0});
    const std::uint32_t step = numbers.Next() % 64;
    if (step == 0 && offset >= 100)
      offset -= 100;
    else
      offset += size + (step < 48 ? 0 : step * 1000);
  }
  return samples;
}

std::vector<formats::NewTrack> TracksFrom(salvorin::fuzz::FuzzInput& input) {
  std::vector<formats::NewTrack> tracks(input.UpTo(kMostTracks));
  for (formats::NewTrack& track : tracks) {
    track.referenceTrack = input.UpTo(kMostReferenceTrack);
    const std::size_t count = input.UpTo(kMostSamples);
    const std::size_t shift = input.UpTo(kMostShift);
    const std::uint64_t first = std::uint64_t{input.Number<std::uint32_t>()} << shift;
    track.samples = SamplesFrom(first, count, input.Number<std::uint32_t>());
  }
  return tracks;
}

void CheckReadsBack(std::span<const std::uint8_t> moov,
                    const std::vector<formats::NewTrack>& tracks) {
  const auto index = formats::ReadSampleIndex(moov, 0, {.mostSamples = UINT64_MAX});
  Require(!index.Failed(), "a moov written reads back");
  Require(index.Value().tracks.size() == tracks.size(), "one track read back for each written");
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const std::vector<formats::Sample>& read = index.Value().tracks[t].samples;
    const std::vector<formats::NewSample>& written = tracks[t].samples;
    Require(read.size() == written.size(), "as many samples read back as written");
    for (std::size_t s = 0; s < read.size(); ++s)
      Require(read[s].offset == written[s].offset && read[s].size == written[s].size,
              "each sample read back where it was written");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  salvorin::fuzz::FuzzInput input(data, size);
  const std::vector<formats::NewTrack> tracks = TracksFrom(input);
  const std::string rest = input.Rest();
  // A buffer of the reference's own size, so that a read past it is caught.
  const auto copy = std::make_unique<std::uint8_t[]>(rest.size());
  std::memcpy(copy.get(), rest.data(), rest.size());

  const auto written = formats::WriteMovie({copy.get(), rest.size()}, tracks);
  if (written.Failed()) return 0;
  CheckReadsBack(written.Value(), tracks);
  return 0;
}
