#include "recovery/rebuild/CutPhoto.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace salvorin::recovery::rebuild {
namespace {

// The search reads the same clusters again and again, from every break and for every candidate
// that runs through them: the latest blocks of the source read are kept, so that each is read
// from the source once, not once a cluster and a try.
class BlockCache {
 public:
  explicit BlockCache(SectorSource& source) : source_(source) {}

  // False where the source ends or cannot be read before `into` is filled.
  bool Read(std::int64_t offset, std::span<std::uint8_t> into) {
    while (!into.empty()) {
      const std::int64_t index = offset / kBlockBytes;
      const std::vector<std::uint8_t>* block = Block(index);
      const std::int64_t within = offset - index * kBlockBytes;
      if (block == nullptr || within >= std::ssize(*block)) return false;
      const std::size_t count =
          std::min(into.size(), block->size() - static_cast<std::size_t>(within));
      std::memcpy(into.data(), block->data() + within, count);
      into = into.subspan(count);
      offset += static_cast<std::int64_t>(count);
    }
    return true;
  }

 private:
  static constexpr std::int64_t kBlockBytes = 256 * 1024;
  static constexpr std::size_t kBlocksKept = 32;

  struct Kept {
    std::int64_t index;
    std::uint64_t used;
    std::vector<std::uint8_t> bytes;  // shorter than a block where the source ends or fails
  };

  const std::vector<std::uint8_t>* Block(std::int64_t index) {
    for (Kept& kept : kept_)
      if (kept.index == index) {
        kept.used = ++clock_;
        return &kept.bytes;
      }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kBlockBytes));
    if (!source_.Seek(index * kBlockBytes)) return nullptr;
    const std::int64_t read = source_.Read(bytes).bytes;
    if (read <= 0) return nullptr;
    bytes.resize(static_cast<std::size_t>(read));
    if (kept_.size() == kBlocksKept)
      kept_.erase(std::min_element(kept_.begin(), kept_.end(),
                                   [](const Kept& a, const Kept& b) { return a.used < b.used; }));
    kept_.push_back({index, ++clock_, std::move(bytes)});
    return &kept_.back().bytes;
  }

  SectorSource& source_;
  std::vector<Kept> kept_;
  std::uint64_t clock_ = 0;
};

}  // namespace

std::vector<std::int64_t> JoinsOf(const std::vector<SourceRun>& pieces) {
  std::vector<std::int64_t> joins;
  std::int64_t at = 0;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) joins.push_back(at += pieces[i].size);
  return joins;
}

std::optional<RebuiltPhoto> RebuildCutPhoto(std::int64_t start, const SourceLayout& layout,
                                            SectorSource& source, const DecodesWhole& decodes,
                                            const JudgeJoin& judge) {
  BlockCache cache(source);
  const ReadAt read = [&cache](std::int64_t offset, std::span<std::uint8_t> into) {
    return cache.Read(offset, into);
  };
  Rebuilt rebuilt = RebuildPhoto(start, layout, read, judge);
  if (rebuilt.outcome != Rebuilt::Outcome::Rebuilt) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = ReadRuns(read, rebuilt.pieces);
  if (!bytes || !decodes(*bytes, JoinsOf(rebuilt.pieces))) return std::nullopt;
  return RebuiltPhoto{std::move(*bytes), std::move(rebuilt.pieces)};
}

}  // namespace salvorin::recovery::rebuild
