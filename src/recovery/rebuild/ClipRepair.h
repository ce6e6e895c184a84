// Repairs a clip whose recording was cut off: its media data is on the source but its index was
// never written (the `mdat` size left at 0, or no `moov` after it). A whole clip of the same
// camera rescued from the same card, the reference, gives the tracks, their sample descriptions
// and time scales; the media data is walked into video samples by their NAL-length chain, the
// bytes between them into frames of sound, and a new `moov` indexes what was found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recovery/ScanHost.h"
#include "recovery/formats/SampleIndex.h"
#include "recovery/rebuild/PhotoRebuild.h"

namespace salvorin::recovery::rebuild {

struct ReferenceClip {
  std::string name;                // the rescued file
  std::vector<std::uint8_t> moov;  // its whole `moov` box
  formats::SampleIndex index;      // read from it
};

struct RepairedClip {
  std::size_t reference = 0;       // which of the references gave the index
  // The clip's first bytes up to its media data, the `mdat` header's size set; then the media
  // data as found, `media` on the source (where it lies from the clip's first byte); then the new
  // index.
  std::vector<std::uint8_t> head;
  SourceRun media;
  std::vector<std::uint8_t> moov;
  std::int64_t videoSamples = 0;
  std::int64_t keyFrames = 0;
  std::int64_t soundSamples = 0;
  std::int64_t Size() const {
    return static_cast<std::int64_t>(head.size() + moov.size()) + media.size;
  }
};

// The clip whose first byte is at `start` on the source, repaired by the first of `references`
// (most likely first) whose video its media data is: the walk of the samples goes on, and its
// first key frame decodes by the reference's configuration where `decodes` can tell. Its media
// data ends at the next file of `layout.starts`. None when the clip has an index of its own, or
// no reference fits.
std::optional<RepairedClip> RepairClip(std::int64_t start, const SourceLayout& layout,
                                       const ReadAt& read,
                                       const std::vector<ReferenceClip>& references,
                                       const ScanHost::SampleJudge& decodes,
                                       const ScanHost::AudioSplitter& split);

// The `moov` box of the clip whose bytes `read` gives from its first, where the top-level boxes
// lead to one of at most `mostBytes`; none where they do not.
std::optional<std::vector<std::uint8_t>> ReadMoovOf(const ReadAt& read, std::int64_t size,
                                                    std::int64_t mostBytes);

}  // namespace salvorin::recovery::rebuild
