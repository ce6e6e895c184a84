// The pass after a whole-files scan over the photos it cut: each is rebuilt from the source's
// clusters, read again through the scan's reader, and must decode whole before it replaces the
// cut one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "recovery/ScanHost.h"
#include "recovery/reading/Sources.h"
#include "recovery/rebuild/PhotoRebuild.h"

namespace salvorin::recovery::rebuild {

struct RebuiltPhoto {
  std::vector<std::uint8_t> bytes;
  std::vector<SourceRun> pieces;  // two or more
};

// Whether a photo decodes whole and goes on across the joins of its pieces (offsets in it).
using DecodesWhole =
    std::function<bool(std::span<const std::uint8_t>, std::span<const std::int64_t>)>;

// Where the pieces of a rebuilt photo meet, as offsets in the photo.
std::vector<std::int64_t> JoinsOf(const std::vector<SourceRun>& pieces);

// The photo whose SOI is at `start` rebuilt from its pieces on `source`; nullopt when it stays as
// the scan cut it (nothing stood out, the source could not be read, or it does not decode whole).
std::optional<RebuiltPhoto> RebuildCutPhoto(std::int64_t start, const SourceLayout& layout,
                                            SectorSource& source, const DecodesWhole& decodes,
                                            const JudgeJoin& judge);

}  // namespace salvorin::recovery::rebuild
