// A clip's sample index: where its `moov` box says every sample of every track lies in the file
// (stsz, stsc and stco or co64 under each track's stbl), what each track holds (hdlr, the first
// sample entry of stsd and its avcC or hvcC), and whether bytes at hand look like the start of one
// of its samples. MP4, MOV and 3GP clips share these boxes. The rebuild of a clip in pieces takes
// the index as the map of where each piece must land and the look as the test of a candidate.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recovery/support/Fault.h"

namespace salvorin::recovery::formats {

// Telemetry: GoPro `gpmd` (KLV). Aac: an `mp4a` entry whose `esds` holds an AudioSpecificConfig.
enum class SampleCoding { Avc, Hevc, Telemetry, Aac, Other };

struct Sample {
  std::uint64_t offset = 0;  // in the file, from its first byte
  std::uint32_t size = 0;
};

struct Track {
  std::uint32_t handler = 0;  // hdlr's handler type: 'vide', 'soun', 'meta', 'tmcd', ...
  // The first sample entry's type: 'avc1', 'hvc1', 'hev1', 'mp4a', 'gpmd', ...
  std::uint32_t format = 0;
  SampleCoding coding = SampleCoding::Other;
  int nalLengthSize = 0;        // Avc/Hevc: 1, 2 or 4, from avcC/hvcC (lengthSizeMinusOne + 1)
  std::vector<Sample> samples;  // in decode order
  // The configuration a decoder of the samples needs: Avc/Hevc, the avcC or hvcC box's body;
  // Aac, the AudioSpecificConfig of its esds.
  std::vector<std::uint8_t> decoderConfig;
};

struct SampleIndex {
  std::vector<Track> tracks;  // in the moov's order; tracks with no samples kept, empty
  // The end of the farthest sample in the file.
  std::uint64_t DataEnd() const;
};

struct IndexLimits {
  std::uint64_t mostSamples = 50'000'000;  // over all tracks
};

// The index of the `moov` box whose bytes (header included) are `moov`; `fileSize`, when known
// (> 0), bounds every sample. A fault names what is wrong ("no stsz in track 2", "chunk offset past
// the file in track 1", "more samples than ..."): the memory and time taken are bounded by the
// bytes given and the limits, whatever the bytes.
Result<SampleIndex> ReadSampleIndex(std::span<const std::uint8_t> moov, std::uint64_t fileSize,
                                    const IndexLimits& limits = {});

enum class SampleLook { Fits, DoesNotFit, CannotTell };

// Whether `bytes` — the first bytes of a sample of `track` of `size` bytes, as many of them as are
// at hand (often a single 512-byte sector, sometimes fewer than a NAL length) — look like the
// start of such a sample. Avc/Hevc: the NAL length fields (nalLengthSize bytes, big-endian) chain
// inside the sample (each length >= 1 (Hevc: >= 2), the chain never passes `size`, and ends
// exactly at `size` where the bytes at hand reach it), each NAL header seen is valid (forbidden
// bit 0; H.264: nal_unit_type 1..23; HEVC: type 0..40 minus the reserved 10..15 and 22..31,
// nuh_layer_id 0, nuh_temporal_id_plus1 != 0). Telemetry: the KLV layout (4-byte key of
// printable ASCII, a type byte that KLV allows, sizes that fit the sample, nested ones within the
// one that holds them, nests alone at the sample's top level). Other codings, an empty sample, or
// too few bytes to judge the first field: CannotTell.
SampleLook LookAtSampleStart(const Track& track, std::span<const std::uint8_t> bytes,
                             std::uint32_t size);

}  // namespace salvorin::recovery::formats
