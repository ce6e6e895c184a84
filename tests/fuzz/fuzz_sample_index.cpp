// Any bytes as a clip's moov and as the first bytes of a sample: an index read whole places every
// sample within the file and the samples of all tracks within the limit, and the look at a
// sample's start judged on fewer of its bytes never rejects what more of them would accept.
// The input: the sample's size (4 bytes, least significant first), then the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "FuzzSupport.h"
#include "recovery/formats/SampleIndex.h"

namespace {

using salvorin::fuzz::Require;
namespace formats = salvorin::recovery::formats;
using formats::SampleCoding;
using formats::SampleLook;

constexpr std::uint64_t kFileSize = 1 << 20;
constexpr formats::IndexLimits kLimits{.mostSamples = 100'000};

bool NalLengthSizeFits(const formats::Track& track) {
  if (track.coding != SampleCoding::Avc && track.coding != SampleCoding::Hevc)
    return track.nalLengthSize == 0;
  return track.nalLengthSize == 1 || track.nalLengthSize == 2 || track.nalLengthSize == 4;
}

void CheckIndex(std::span<const std::uint8_t> moov, std::uint64_t fileSize) {
  const auto read = formats::ReadSampleIndex(moov, fileSize, kLimits);
  if (read.Failed()) return;
  std::uint64_t samples = 0;
  std::uint64_t end = 0;
  for (const formats::Track& track : read.Value().tracks) {
    Require(NalLengthSizeFits(track), "a NAL length size of 1, 2 or 4 for H.264 and HEVC alone");
    samples += track.samples.size();
    for (const formats::Sample& sample : track.samples) {
      Require(sample.offset <= UINT64_MAX - sample.size, "a sample ends before 2^64");
      Require(fileSize == 0 || sample.offset + sample.size <= fileSize,
              "a sample lies within the file");
      end = std::max(end, sample.offset + sample.size);
    }
  }
  Require(samples <= kLimits.mostSamples, "no more samples than the limit");
  Require(read.Value().DataEnd() == end, "the data ends where the farthest sample does");
}

void CheckLook(const formats::Track& track, std::span<const std::uint8_t> bytes,
               std::uint32_t size) {
  const SampleLook whole = formats::LookAtSampleStart(track, bytes, size);
  for (std::size_t count = 0; count <= std::min<std::size_t>(bytes.size(), 24); ++count) {
    const SampleLook fewer = formats::LookAtSampleStart(track, bytes.first(count), size);
    Require(fewer != SampleLook::DoesNotFit || whole == SampleLook::DoesNotFit,
            "what fewer bytes reject, more bytes reject too");
  }
}

formats::Track Coded(SampleCoding coding, int nalLengthSize = 0) {
  formats::Track track;
  track.coding = coding;
  track.nalLengthSize = nalLengthSize;
  return track;
}

const formats::Track kTracks[] = {
    Coded(SampleCoding::Avc, 1),  Coded(SampleCoding::Avc, 2),    Coded(SampleCoding::Avc, 4),
    Coded(SampleCoding::Hevc, 4), Coded(SampleCoding::Telemetry),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  salvorin::fuzz::FuzzInput input(data, size);
  const auto sampleSize = input.Number<std::uint32_t>();
  const std::string rest = input.Rest();
  // A buffer of the bytes' own size, so that a read past them is caught.
  const auto copy = std::make_unique<std::uint8_t[]>(rest.size());
  std::memcpy(copy.get(), rest.data(), rest.size());
  const std::span<const std::uint8_t> bytes(copy.get(), rest.size());

  CheckIndex(bytes, 0);
  CheckIndex(bytes, kFileSize);
  for (const formats::Track& track : kTracks) CheckLook(track, bytes, sampleSize);
  return 0;
}
