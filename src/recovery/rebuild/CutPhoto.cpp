/*
 * Rebuilds one cut photo in memory by chaining the search for its pieces, their reading and a full
 * decode, any of which can end in nullopt. The search and the final read share one block cache.
 */
#include "recovery/rebuild/CutPhoto.h"

#include <utility>

#include "recovery/rebuild/BlockCache.h"

namespace salvorin::recovery::rebuild {
namespace {

// A photo's search tries clusters around each break: the blocks around them are kept.
constexpr std::int64_t kPhotoBlockBytes = 256 * 1024;
constexpr std::size_t kPhotoBlocksKept = 32;

}  // namespace

// The end of the last piece is left out, being no join: sizes 100, 50 and 30 give 100 and 150, and
// a single piece gives none.
std::vector<std::int64_t> JoinsOf(const std::vector<SourceRun>& pieces) {
  std::vector<std::int64_t> joins;
  std::int64_t at = 0;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) joins.push_back(at += pieces[i].size);
  return joins;
}

std::optional<RebuiltPhoto> RebuildCutPhoto(std::int64_t start, const SourceLayout& layout,
                                            SectorSource& source, const DecodesWhole& decodes,
                                            const JudgeJoin& judge) {
  BlockCache cache(source, kPhotoBlockBytes, kPhotoBlocksKept);
  const ReadAt read = cache.Reader();
  Rebuilt rebuilt = RebuildPhoto(start, layout, read, judge);
  if (rebuilt.outcome != Rebuilt::Outcome::Rebuilt) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = ReadRuns(read, rebuilt.pieces);
  if (!bytes || !decodes(*bytes, JoinsOf(rebuilt.pieces))) return std::nullopt;
  return RebuiltPhoto{std::move(*bytes), std::move(rebuilt.pieces)};
}

}  // namespace salvorin::recovery::rebuild
