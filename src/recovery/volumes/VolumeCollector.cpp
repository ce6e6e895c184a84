/*
 * Picks out of a passing stream of source bytes what one volume's directories need. Feed cuts each
 * buffer into the parts that fall in the FAT, the fixed root directory and the clusters, and hands
 * each part to its own method. The root's chain is worked out from the FAT when the first cluster
 * bytes arrive, so the FAT has to be fed before them. One cluster at a time is assembled in
 * cluster_, and EndCluster decides whether it is kept.
 */
#include "recovery/volumes/VolumeCollector.h"

#include <algorithm>
#include <unordered_set>

namespace salvorin::recovery::volumes {
namespace {

// FAT12/16/32 directories hold at most 65,536 entries; the root's clusters are kept up to that.
constexpr std::int64_t kMostRootBytes = 65536 * 32;

// A view into the caller's buffer, with its offset still counted from the start of the source.
struct Slice {
  std::int64_t offset;
  std::span<const std::uint8_t> bytes;
};

// The part of `bytes` (at `offset`) within [begin, end).
std::optional<Slice> Within(std::int64_t offset, std::span<const std::uint8_t> bytes,
                            std::int64_t begin, std::int64_t end) {
  // For 100 bytes at offset 1000 and the range [1050, 1200), this gives 1050 to 1100, the last 50
  // bytes of the buffer.
  const std::int64_t from = std::max(offset, begin);
  const std::int64_t to = std::min(offset + static_cast<std::int64_t>(bytes.size()), end);
  if (from >= to) return std::nullopt;
  return Slice{from, bytes.subspan(static_cast<std::size_t>(from - offset),
                                   static_cast<std::size_t>(to - from))};
}

bool IsCluster(std::uint32_t value, std::uint32_t clusterCount) {
  // Clusters are numbered from 2, so a count of 100 allows 2 to 101. Testing the lower bound first
  // keeps the subtraction from wrapping.
  return value >= 2 && value - 2 < clusterCount;
}

}  // namespace

std::vector<std::uint32_t> FollowChain(const ClusterChains& chains, std::uint32_t first,
                                       std::uint32_t clusterCount, std::size_t most) {
  std::vector<std::uint32_t> chain;
  if (!IsCluster(first, clusterCount)) return chain;
  const std::uint32_t second = chains.Next(first);
  // Only a useless link from the first cluster empties the result; a bad link further on ends the
  // chain with what was gathered.
  if (second != ClusterChains::kEnd && !IsCluster(second, clusterCount)) return chain;
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t at = first; IsCluster(at, clusterCount) && chain.size() < most;
       at = chains.Next(at)) {
    // Damaged links can form a loop: 5, 6, 5 stops with 5 and 6.
    if (!seen.insert(at).second) break;
    chain.push_back(at);
  }
  return chain;
}

VolumeCollector::VolumeCollector(std::int64_t start, const VolumeLayout& layout, HeldBudget& budget)
    : volume_{start, layout, ClusterChains(layout.kind, layout.clusterCount), std::nullopt, {}},
      budget_(budget) {
  if (layout.rootBytes > 0) fixedRoot_.emplace(layout.kind, true);
}

void VolumeCollector::Feed(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  const VolumeLayout& v = volume_.layout;
  const std::int64_t start = volume_.start;
  // The FAT part goes first because one buffer can hold both the FAT's end and the first clusters,
  // and the root's chain is read from the FAT just once.
  if (auto fat = Within(offset, bytes, start + v.fatOffset, start + v.fatOffset + v.fatBytes))
    FeedFat(fat->offset, fat->bytes);
  if (auto root = Within(offset, bytes, start + v.rootOffset, start + v.rootOffset + v.rootBytes))
    FeedFixedRoot(root->offset, root->bytes);
  const std::int64_t dataEnd = start + v.dataOffset + std::int64_t{v.clusterCount} * v.clusterBytes;
  if (auto data = Within(offset, bytes, start + v.dataOffset, dataEnd))
    FeedClusters(data->offset, data->bytes);
}

void VolumeCollector::FeedFat(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  volume_.chains.Feed(offset - volume_.start - volume_.layout.fatOffset, bytes);
}

// A gap in FAT12/16's root directory ends what is read of it.
void VolumeCollector::FeedFixedRoot(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  if (!fixedRoot_) return;
  // Once the piece is finished and reset, later root bytes return at the test above.
  if (offset - volume_.start - volume_.layout.rootOffset != fixedRootFilled_) {
    volume_.fixedRoot = fixedRoot_->Finish();
    fixedRoot_.reset();
    return;
  }
  fixedRoot_->Take(bytes);
  fixedRootFilled_ += static_cast<std::int64_t>(bytes.size());
}

void VolumeCollector::FeedClusters(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  if (!rootClusters_) NoteRootClusters();
  const std::int64_t clusterBytes = volume_.layout.clusterBytes;
  while (!bytes.empty()) {
    const std::int64_t into = offset - volume_.start - volume_.layout.dataOffset;
    // With clusters of 4096 bytes, byte 10000 of the data area is in cluster 10000 / 4096 + 2 = 4,
    // at 1808 within it.
    const auto cluster = static_cast<std::uint32_t>(into / clusterBytes + 2);
    const std::int64_t within = into % clusterBytes;
    if (cluster_ && (cluster != clusterNumber_ || within != clusterFilled_)) EndCluster();
    // A cluster whose beginning was missed is never started; its bytes are stepped over up to the
    // next boundary.
    if (!cluster_ && within == 0) BeginCluster(cluster);
    const auto take =
        static_cast<std::size_t>(std::min<std::int64_t>(clusterBytes - within, bytes.size()));
    if (cluster_) {
      if (cluster_->Open()) cluster_->Take(bytes.first(take));
      // Counted even when the piece no longer takes bytes, so that the cluster's end is still
      // noticed.
      clusterFilled_ += static_cast<std::int64_t>(take);
      if (clusterFilled_ == clusterBytes) EndCluster();
    }
    offset += static_cast<std::int64_t>(take);
    bytes = bytes.subspan(take);
  }
}

// The FAT lies before the clusters, so the root's chain is known when they begin.
void VolumeCollector::NoteRootClusters() {
  // The set must exist for FAT12/16 too, though empty: the cluster methods look into it, and its
  // presence keeps this from running again.
  rootClusters_.emplace();
  const VolumeLayout& v = volume_.layout;
  if (v.kind != FileSystemKind::Fat32 && v.kind != FileSystemKind::ExFat) return;
  // The added 1 leaves room for one cluster where a cluster is larger than the limit.
  const auto most = static_cast<std::size_t>(kMostRootBytes / v.clusterBytes + 1);
  const auto chain = FollowChain(volume_.chains, v.rootCluster, v.clusterCount, most);
  rootClusters_->insert(chain.begin(), chain.end());
  // Added even when the chain is gone, so the root's first cluster still counts as root.
  rootClusters_->insert(v.rootCluster);
}

void VolumeCollector::BeginCluster(std::uint32_t cluster) {
  cluster_.emplace(volume_.layout.kind, rootClusters_->contains(cluster));
  clusterNumber_ = cluster;
  clusterFilled_ = 0;
}

void VolumeCollector::EndCluster() {
  auto stored = cluster_->Finish();
  cluster_.reset();
  if (!stored) return;
  const bool root = rootClusters_->contains(clusterNumber_);
  // The root's clusters are kept even when the budget refuses them; a refused request takes
  // nothing from it.
  if (!budget_.Take(stored->slots.size()) && !root) return;
  held_ += stored->slots.capacity();
  volume_.clusters.insert_or_assign(clusterNumber_, std::move(*stored));
}

CollectedVolume VolumeCollector::Finish() {
  // The source may end inside a cluster, so the open piece is closed here. The volume is then
  // moved out, which leaves the collector with nothing more to collect.
  if (cluster_) EndCluster();
  if (fixedRoot_) volume_.fixedRoot = fixedRoot_->Finish();
  fixedRoot_.reset();
  return std::move(volume_);
}

}  // namespace salvorin::recovery::volumes
