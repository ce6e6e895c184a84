// The video samples of a clip whose recording was cut off: its media data (`mdat`) is on the card
// but the index that says where each sample lies was never written. The walk follows the NAL
// length fields from one access unit to the next, steps over other tracks' chunks and spoiled
// bytes, and says where each video sample lies, which are key frames, and what lies between.
#pragma once

#include <cstdint>
#include <vector>

#include "recovery/formats/SampleIndex.h"
#include "recovery/rebuild/PhotoRebuild.h"

namespace salvorin::recovery::rebuild {

struct ByteRun {
  std::uint64_t offset = 0;  // in the file
  std::uint64_t size = 0;
  bool operator==(const ByteRun&) const = default;
};

struct VideoUnit {
  std::uint64_t offset = 0;  // in the file
  std::uint32_t size = 0;    // its NAL units, each with its length field
  bool key = false;          // H.264 IDR (type 5); HEVC IRAP (types 16..23)
  bool operator==(const VideoUnit&) const = default;
};

struct WalkedMedia {
  std::vector<VideoUnit> video;  // in order
  // The bytes between video units that are no video, in order: other tracks' chunks (sound,
  // telemetry) where they lie between two units, or bytes no track explains. Bytes before the
  // first unit count as between too: with the units they fill [begin, end) exactly.
  std::vector<ByteRun> between;
  std::uint64_t end = 0;  // where the walk stopped: the end given, or where no video resumes
};

struct WalkLimits {
  std::uint64_t mostUnits = 10'000'000;
  std::uint32_t largestUnit = 32 << 20;       // larger than any camera's frame
  std::uint64_t searchedAfterGap = 64 << 20;  // bytes searched for the video to resume
};

// Walks the media data from `begin` to `end` (file offsets; `read` reads the file's bytes, false
// where they cannot be had) as video of `coding` with NAL lengths of `nalLengthSize` bytes (Avc or
// Hevc only; any other coding or length size walks nothing). A unit is an access unit: its NAL
// units follow one another by their length fields; a new unit begins at an access unit delimiter,
// at a parameter set or SEI after a picture's slices, or at a slice that begins a picture (H.264:
// first_mb_in_slice 0; HEVC: first_slice_segment_in_pic_flag). A later slice joins the picture
// only with the type (H.264: and reference flag; HEVC: and temporal id) of its first slice.
//
// Every unit's start is tested as a resume: a chain of at least three NAL units from it, each
// length landing exactly on the next length field, the first unit a whole picture, or a chain of
// whole pictures that reaches `end`. A shorter chain (a clip whose chunks hold one frame each,
// between sound chunks) is taken when its first slice's bytes spread as coded data does (sound
// samples and tables repeat a few values), its first unit is no larger than four of the largest
// walked (or 256 KiB before any), it opens with a delimiter where the unit before did, and no rival
// start lies within its first unit: a strong chain, or a short one whose first unit
// ends sooner (a length read in a sound chunk jumps past the next frame). Where no start holds,
// the walk looks for where the video resumes: byte by byte from the gap's start through the
// cluster (of `clusterSize` bytes) after the one where the gap begins, and as many bytes again as
// the largest unit walked (the video's bytes resume at a cluster boundary, its next unit within a
// unit's length of it); then at each cluster boundary of the file (a file system's pieces start
// there), up to searchedAfterGap bytes after the gap's start. The bytes are read in blocks through
// `read`; the time taken is bounded by the bytes searched, whatever they hold.
WalkedMedia WalkVideo(const ReadAt& read, std::uint64_t begin, std::uint64_t end,
                      formats::SampleCoding coding, int nalLengthSize, std::uint64_t clusterSize,
                      const WalkLimits& limits = {});

}  // namespace salvorin::recovery::rebuild
