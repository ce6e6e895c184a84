// Rebuilds a photo that the scan cut: its first piece ends where the strict walk of its coded
// data stops; each next piece is looked for among the clusters that no whole file took, tried
// from the break with the walk's state there, until a candidate runs to the EOI right after the
// last MCU and stands out from its rivals by how smoothly the picture goes on across the join.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "recovery/ScanHost.h"
#include "recovery/volumes/ClusterGeometry.h"

namespace salvorin::recovery::rebuild {

// What the scan knows of the source once it is over.
struct SourceLayout {
  volumes::ClusterGeometry geometry;
  std::int64_t size = 0;
  std::vector<SourceRun> taken;   // the whole files' bytes, any order
  std::vector<std::int64_t> starts;  // every file's first sector, any order
};

// Fills `into` from `offset` on the source; false when it cannot.
using ReadAt = std::function<bool(std::int64_t offset, std::span<std::uint8_t> into)>;

// How much the seam at `join` stands out in the picture that `photo`, cut short after a candidate
// piece, decodes to: about 1 where the picture goes on, far more where it does not; 0 where it is
// too faint to tell; nullopt where it does not decode.
using JudgeJoin = ScanHost::JoinJudge;

struct RebuildLimits {
  // Candidate pieces read and walked for one photo, on clusters of 4 KiB or more; on smaller
  // clusters as many times more as they are smaller.
  int mostTries = 2000;
  int breaksTried = 8;        // cluster boundaries before where a walk stops that may be the break
  int mostPieces = 8;
  int mostJudged = 16;        // candidates decoded to judge their joins, for each piece
};

struct Rebuilt {
  enum class Outcome {
    Rebuilt,      // `pieces` make the photo, in order
    Whole,        // its data ends in the first piece: nothing to rebuild
    NotFound,     // no next piece stood out
    Unsupported,  // a coding the walk does not follow
  };
  Outcome outcome = Outcome::NotFound;
  std::vector<SourceRun> pieces;
  int tries = 0;
};

// The bytes of `runs` on the source, one after the other; nullopt when one cannot be read.
std::optional<std::vector<std::uint8_t>> ReadRuns(const ReadAt& read,
                                                  const std::vector<SourceRun>& runs);

// The photo whose SOI is at `start` on the source. `layout.taken` and `layout.starts` need not be
// sorted.
Rebuilt RebuildPhoto(std::int64_t start, SourceLayout layout, const ReadAt& read,
                     const JudgeJoin& judge = {}, const RebuildLimits& limits = {});

}  // namespace salvorin::recovery::rebuild
