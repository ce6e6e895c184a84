// Reads a card's directories from the sectors the scan reads anyway, so the source is read once:
// fed the source's bytes in increasing order from byte 0, it finds the FAT12/16/32 and exFAT
// file systems at the start or in the partitions an MBR or a GPT lists, and keeps what their
// directories need as it passes: the boot sectors, the FAT as chains, and the clusters that can
// be directories'. Finish then reads the trees, live and deleted entries both, and the lost
// folders. Memory is bounded whatever the card holds.
//
//   DirectoryReader reader;
//   reader.Feed(0, firstChunk); reader.Feed(firstChunk.size(), nextChunk); ...
//   const DirectoryListing listing = reader.Finish();
//   for (const DirectoryEntry* file : listing.FilesAt(hitOffset)) ...
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "recovery/volumes/DirectoryListing.h"

namespace salvorin::recovery::volumes {

class VolumeCollector;
class HeldBudget;

class DirectoryReader {
 public:
  // The most bytes of directory clusters kept, and the most entries listed.
  static constexpr std::size_t kMostHeldBytes = std::size_t{128} << 20;
  static constexpr std::size_t kMostEntries = std::size_t{1} << 20;

  DirectoryReader();
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // The source's bytes at `offset`. Offsets only grow; bytes skipped (unreadable sectors) are
  // missing from what is read, and bytes fed twice are taken once.
  void Feed(std::int64_t offset, std::span<const std::uint8_t> bytes);
  // Reads the directories from what was kept; the reader is spent afterwards.
  DirectoryListing Finish();

  // What the reader holds now: kept clusters, FATs, sectors waited for.
  std::size_t HeldBytes() const;

 private:
  enum class Awaited { FirstSector, GptHeader, GptEntries, BootSector };
  struct Capture {
    Awaited what;
    std::int64_t offset;
    std::vector<std::uint8_t> bytes;
    std::size_t filled = 0;
    bool done = false;
    std::uint32_t entryBytes = 0;  // of a GPT's entries
  };

  void Await(Awaited what, std::int64_t offset, std::size_t size, std::uint32_t entryBytes = 0);
  void TakeInto(Capture& capture, std::int64_t offset, std::span<const std::uint8_t> bytes);
  void Examine(const Capture& capture);
  void ExamineFirstSector(const Capture& capture);
  void AwaitBootSector(std::int64_t offset);
  void AddVolume(std::int64_t start, std::span<const std::uint8_t> bootSector);

  std::int64_t fedTo_ = 0;
  std::vector<Capture> captures_;
  std::set<std::int64_t> bootSectorsAwaited_;
  std::unique_ptr<HeldBudget> budget_;
  std::vector<std::unique_ptr<VolumeCollector>> volumes_;
};

}  // namespace salvorin::recovery::volumes
