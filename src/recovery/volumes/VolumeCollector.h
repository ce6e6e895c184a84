// What one volume's directories need, kept as the source passes by: its FAT as chains, FAT12/16's
// root directory, and every cluster that can be a directory's (all of the root's, and those of
// others whose slots all fit, found before it is known who lists them).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "recovery/volumes/BootSector.h"
#include "recovery/volumes/ClusterChains.h"
#include "recovery/volumes/DirectoryPiece.h"

namespace salvorin::recovery::volumes {

// The bytes the kept clusters may take, shared by the volumes of a source.
class HeldBudget {
 public:
  explicit HeldBudget(std::size_t bytes) : left_(bytes) {}
  bool Take(std::size_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

 private:
  std::size_t left_;
};

struct CollectedVolume {
  std::int64_t start = 0;  // of its boot sector in the source
  VolumeLayout layout;
  ClusterChains chains;
  std::optional<StoredPiece> fixedRoot;           // FAT12/16
  std::map<std::uint32_t, StoredPiece> clusters;  // by cluster number
};

class VolumeCollector {
 public:
  VolumeCollector(std::int64_t start, const VolumeLayout& layout, HeldBudget& budget);

  // Bytes of the source at `offset`, in increasing order; those outside the volume are left.
  void Feed(std::int64_t offset, std::span<const std::uint8_t> bytes);
  CollectedVolume Finish();

  std::int64_t Start() const { return volume_.start; }
  std::size_t HeldBytes() const { return held_ + volume_.chains.HeldBytes(); }

 private:
  void FeedFat(std::int64_t offset, std::span<const std::uint8_t> bytes);
  void FeedFixedRoot(std::int64_t offset, std::span<const std::uint8_t> bytes);
  void FeedClusters(std::int64_t offset, std::span<const std::uint8_t> bytes);
  void BeginCluster(std::uint32_t cluster);
  void EndCluster();
  void NoteRootClusters();

  CollectedVolume volume_;
  HeldBudget& budget_;
  std::size_t held_ = 0;
  std::optional<DirectoryPiece> fixedRoot_;
  std::int64_t fixedRootFilled_ = 0;
  std::optional<std::set<std::uint32_t>> rootClusters_;  // known once the clusters begin
  std::optional<DirectoryPiece> cluster_;
  std::uint32_t clusterNumber_ = 0;
  std::int64_t clusterFilled_ = 0;
};

// The clusters from `first` on as the chains link them, up to the end mark; empty when the
// chain is gone (the entry of `first` is free, bad or unknown). At most `most` clusters, and
// never one twice.
std::vector<std::uint32_t> FollowChain(const ClusterChains& chains, std::uint32_t first,
                                       std::uint32_t clusterCount, std::size_t most);

}  // namespace salvorin::recovery::volumes
