// A volume's FAT, taken in as the source is read and kept as runs: a card's files mostly lie in
// clusters that each lead to the next, so a FAT of millions of entries keeps a few per file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recovery/volumes/DirectoryEntry.h"

namespace salvorin::recovery::volumes {

class ClusterChains {
 public:
  // What an entry says besides the next cluster.
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kBad = 0xFFFFFFF7;
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFE;  // not read, or past what is kept
  static constexpr std::uint32_t kEnd = 0xFFFFFFFF;

  ClusterChains(FileSystemKind kind, std::uint32_t clusterCount);

  // The FAT's bytes from byte `at` of it on, in increasing order; the entries of bytes skipped
  // since the last call stay unknown.
  void Feed(std::int64_t at, std::span<const std::uint8_t> bytes);

  // What follows `cluster`: the next cluster, or one of the values above.
  std::uint32_t Next(std::uint32_t cluster) const;
  // The farthest cluster reached from `cluster` through entries that each lead to the next one;
  // `cluster` itself when its entry leads elsewhere.
  std::uint32_t StraightUntil(std::uint32_t cluster) const;

  std::size_t HeldBytes() const { return runs_.capacity() * sizeof(Run) + carry_.capacity(); }

 private:
  // Entries from `first` on until the next run's all hold `value`, or with kStraight each lead
  // to the next cluster.
  struct Run {
    std::uint32_t first;
    std::uint32_t value;
  };
  static constexpr std::uint32_t kStraight = 0xFFFFFFFD;

  void SkipTo(std::int64_t at);
  void TakeGroup(const std::uint8_t* group);
  void Append(std::uint32_t value);
  std::uint32_t Meaning(std::uint32_t raw) const;
  std::size_t RunOf(std::uint32_t cluster) const;
  std::uint32_t RunEnd(std::size_t run) const;

  FileSystemKind kind_;
  std::uint32_t entryCount_;   // the volume's clusters and the two reserved entries
  std::size_t groupBytes_;     // FAT12 packs two entries in three bytes
  std::uint32_t entries_ = 0;  // taken so far
  std::int64_t fedTo_ = 0;
  std::vector<std::uint8_t> carry_;  // the start of a group not whole yet
  std::vector<Run> runs_;
};

}  // namespace salvorin::recovery::volumes
