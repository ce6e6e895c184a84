// Rebuilds a clip found in pieces from its own index. The `moov` says where every sample of every
// track lies in the file, so each of the file's clusters is a slot whose content is known in
// shape: where samples begin in it and what their first bytes must look like. The first piece
// runs from the clip's first cluster while its slots fit; where one does not, the next piece is
// looked for among the clusters no whole file took, nearest first, and taken where its slots fit
// and no rival's fit as well; where no sample starts in the clusters around the break, the frames
// across them are decoded to tell where it lies. A `moov` written after the media data is found where the media
// data's size says it begins, in whichever cluster holds it.
#pragma once

#include <cstdint>
#include <vector>

#include "recovery/rebuild/PhotoRebuild.h"

namespace salvorin::recovery::rebuild {

struct ClipLimits {
  int triesEachBreak = 4096;  // candidate clusters tried for each next piece
  int mostPieces = 64;
  int breaksTried = 16;       // slots before the one that did not fit where its piece may end
  int confirmations = 2;      // sample starts of a candidate piece that must fit
  int slotsFollowed = 64;     // slots a candidate piece is followed to rank it
  std::int64_t clustersSearchedForIndex = std::int64_t{1} << 20;
  std::int64_t mostIndexBytes = std::int64_t{64} << 20;
};

struct RebuiltClip {
  enum class Outcome {
    Whole,     // in one piece from its first cluster
    Rebuilt,   // in two pieces or more
    NotFound,  // a slot that no cluster was found for
    NoIndex,   // no index to rebuild it by: broken before its media data, or never written
  };
  Outcome outcome = Outcome::NoIndex;
  std::vector<SourceRun> pieces;  // Whole and Rebuilt: the file's bytes on the source, in order
  std::int64_t size = 0;          // Whole and Rebuilt
};

// Whether a sample of a track, alone, decodes without a fault: where no sample starts in the
// clusters around a break, only a frame across them tells where the piece before it ended.
using DecodesSample = ScanHost::SampleJudge;

// The clip whose first byte is at `start` on the source, a cluster's boundary.
RebuiltClip RebuildClip(std::int64_t start, SourceLayout layout, const ReadAt& read,
                        const DecodesSample& decodes = {}, const ClipLimits& limits = {});

}  // namespace salvorin::recovery::rebuild
