// A new `moov` box for a clip whose recording was cut off before its index was written: the
// samples found in its media data, indexed with everything else taken from a whole clip of the
// same camera, so that players and ReadSampleIndex read the clip as the camera would have left it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "recovery/support/Fault.h"

namespace salvorin::recovery::formats {

struct NewSample {
  std::uint64_t offset = 0;  // in the repaired file, from its first byte
  std::uint32_t size = 0;
  bool sync = true;  // a key frame (video); every audio sample is one
};

struct NewTrack {
  std::size_t referenceTrack = 0;  // which `trak` of the reference moov, from 0 in its order
  std::vector<NewSample> samples;  // in decode order, each at a higher offset than the one before
};

// A `moov` for a clip whose samples are `tracks`, built from `referenceMoov` (the whole `moov` box
// of a clip of the same camera, header included): its `mvhd`, and for each new track the reference
// track's boxes (tkhd, mdia with mdhd and hdlr, minf with its media header and dinf, stbl's stsd)
// kept byte for byte but for the durations, and new sample tables: stts (each sample the
// reference track's most common sample duration), stsz, stsc and stco — co64 where an offset
// passes 4 GiB — and stss where not every sample is a key frame. Tracks of the reference that no
// NewTrack names are left out; edit lists (edts) and ctts are left out, udta and meta too. The
// durations in mvhd, tkhd and mdhd are set from the samples (in each box's own time scale); a
// version-0 box whose duration no longer fits 32 bits is written as version 1.
// A fault names what is wrong: a reference that is no moov, a referenceTrack that is not there, a
// track with no sample table to copy the sample description from, offsets that go back.
Result<std::vector<std::uint8_t>> WriteMovie(std::span<const std::uint8_t> referenceMoov,
                                             const std::vector<NewTrack>& tracks);

}  // namespace salvorin::recovery::formats
