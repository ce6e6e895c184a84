/*
 * Discovers volumes while the source streams past. Each Capture waits for a stretch of bytes, and
 * examining a whole one may await further stretches: the first sector leads to partition starts or
 * a GPT header, the header to its entries, and those to boot sectors. A boot sector that reads
 * well becomes a VolumeCollector, which is fed from then on and shares one budget with the others.
 * Finish turns what the collectors kept into a single listing.
 */
#include "recovery/volumes/DirectoryReader.h"

#include <algorithm>

#include "recovery/volumes/BootSector.h"
#include "recovery/volumes/DirectoryTree.h"
#include "recovery/volumes/VolumeCollector.h"

namespace salvorin::recovery::volumes {
namespace {

using BootBytes = std::span<const std::uint8_t, kBootSectorBytes>;

// `bytes` must hold at least kBootSectorBytes, because the fixed-size span does not check its
// length; the captures passed here are awaited with exactly that size.
BootBytes AsSector(const std::vector<std::uint8_t>& bytes) {
  return BootBytes(bytes.data(), kBootSectorBytes);
}

Volume VolumeOf(const CollectedVolume& collected, std::string rootLabel) {
  const VolumeLayout& layout = collected.layout;
  Volume volume;
  volume.kind = layout.kind;
  volume.offset = collected.start;
  volume.clusterBytes = layout.clusterBytes;
  // The layout counts from the volume's own start, so the start is added to get an offset in the
  // source.
  volume.dataOffset = collected.start + layout.dataOffset;
  volume.clusterCount = layout.clusterCount;
  volume.serial = layout.serial;
  volume.label = rootLabel.empty() ? layout.bootLabel : std::move(rootLabel);
  return volume;
}

}  // namespace

DirectoryReader::DirectoryReader() : budget_(std::make_unique<HeldBudget>(kMostHeldBytes)) {
  Await(Awaited::FirstSector, 0, kBootSectorBytes);
}

// Defined here because the header only forward-declares the types its unique_ptrs own, and
// deleting them needs the complete types.
DirectoryReader::~DirectoryReader() = default;

void DirectoryReader::Await(Awaited what, std::int64_t offset, std::size_t size,
                            std::uint32_t entryBytes) {
  captures_.push_back({what, offset, std::vector<std::uint8_t>(size), 0, false, entryBytes});
}

void DirectoryReader::Feed(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  // Drops the part already taken. With fedTo_ at 1000, 300 bytes at offset 800 lose their first
  // 200 and go on as 100 bytes at 1000.
  if (offset < fedTo_) {
    const auto seen =
        static_cast<std::size_t>(std::min<std::int64_t>(fedTo_ - offset, bytes.size()));
    bytes = bytes.subspan(seen);
    offset += static_cast<std::int64_t>(seen);
  }
  if (bytes.empty()) return;
  // What a capture finds may await more, within these very bytes: captures_ grows meanwhile.
  for (std::size_t i = 0; i < captures_.size(); ++i) {
    if (captures_[i].done) continue;
    TakeInto(captures_[i], offset, bytes);
    if (captures_[i].done && captures_[i].filled == captures_[i].bytes.size()) {
      // Moved out first, since Examine can append to captures_ and reallocate it, which would
      // leave a reference into it dangling.
      const Capture capture = std::move(captures_[i]);
      captures_[i].done = true;
      Examine(capture);
    }
  }
  // Erased only after the loop, so that the indices stay valid while captures are added.
  std::erase_if(captures_, [](const Capture& c) { return c.done; });
  // Volumes come after the captures, so one whose boot sector was completed by these bytes still
  // gets this chunk, with whatever follows the boot sector in it.
  for (const auto& volume : volumes_) volume->Feed(offset, bytes);
  fedTo_ = offset + static_cast<std::int64_t>(bytes.size());
}

// A capture is done when it is whole, or when bytes it needed were skipped.
void DirectoryReader::TakeInto(Capture& capture, std::int64_t offset,
                               std::span<const std::uint8_t> bytes) {
  const std::int64_t wanted = capture.offset + static_cast<std::int64_t>(capture.filled);
  const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
  if (end <= wanted) return;
  // Offsets only grow, so a byte missed here cannot come later. This also drops a capture awaited
  // at an offset that had already passed.
  if (offset > wanted) {
    capture.done = true;
    return;
  }
  // For an empty 512-byte capture at offset 512 and a chunk of 4096 bytes at 0, `from` is 512 and
  // `count` is min(3584, 512) = 512.
  const auto from = static_cast<std::size_t>(wanted - offset);
  const std::size_t count = std::min(bytes.size() - from, capture.bytes.size() - capture.filled);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), count,
              capture.bytes.begin() + static_cast<std::ptrdiff_t>(capture.filled));
  capture.filled += count;
  capture.done = capture.filled == capture.bytes.size();
}

void DirectoryReader::Examine(const Capture& capture) {
  switch (capture.what) {
    case Awaited::FirstSector: ExamineFirstSector(capture); return;
    case Awaited::GptHeader:
      if (const auto entries = ReadGptHeader(AsSector(capture.bytes)))
        Await(Awaited::GptEntries, entries->offset, static_cast<std::size_t>(entries->Bytes()),
              entries->entryBytes);
      return;
    case Awaited::GptEntries:
      for (const std::int64_t start : GptPartitionStarts(capture.bytes, capture.entryBytes))
        AwaitBootSector(start);
      return;
    case Awaited::BootSector: AddVolume(capture.offset, capture.bytes); return;
  }
}

// A card is formatted whole (a boot sector first) or partitioned (an MBR first).
void DirectoryReader::ExamineFirstSector(const Capture& capture) {
  // Boot sectors and MBRs carry the same closing signature, so this order decides that a sector
  // readable as both is taken as a whole-card volume.
  if (ReadBootSector(AsSector(capture.bytes))) {
    AddVolume(0, capture.bytes);
    return;
  }
  const auto record = ReadMasterBootRecord(AsSector(capture.bytes));
  if (!record) return;
  for (const std::int64_t start : record->partitionStarts) AwaitBootSector(start);
  // The GPT header lies right after the first sector, often in the same chunk; Feed's loop reaches
  // the new capture in the same pass.
  if (record->protectsGpt) Await(Awaited::GptHeader, kBootSectorBytes, kBootSectorBytes);
}

void DirectoryReader::AwaitBootSector(std::int64_t offset) {
  // A start listed twice, say by both the MBR and the GPT, is awaited once and so gives one
  // volume.
  if (bootSectorsAwaited_.insert(offset).second)
    Await(Awaited::BootSector, offset, kBootSectorBytes);
}

void DirectoryReader::AddVolume(std::int64_t start, std::span<const std::uint8_t> bootSector) {
  const auto layout = ReadBootSector(BootBytes(bootSector.data(), kBootSectorBytes));
  if (!layout) return;
  volumes_.push_back(std::make_unique<VolumeCollector>(start, *layout, *budget_));
}

DirectoryListing DirectoryReader::Finish() {
  std::vector<Volume> volumes;
  std::vector<DirectoryEntry> entries;
  for (const auto& collector : volumes_) {
    const CollectedVolume collected = collector->Finish();
    // The entry limit is shared by all volumes: after 1,000,000 entries the next may list 48,576.
    // A tree never exceeds its room, so this cannot go below zero.
    const std::size_t room = kMostEntries - entries.size();
    // volumes.size() is this volume's index only because the volume is appended after its tree is
    // read.
    VolumeTree tree = ReadVolumeTree(collected, volumes.size(), room);
    volumes.push_back(VolumeOf(collected, std::move(tree.label)));
    std::move(tree.entries.begin(), tree.entries.end(), std::back_inserter(entries));
  }
  volumes_.clear();
  captures_.clear();
  return DirectoryListing(std::move(volumes), std::move(entries));
}

std::size_t DirectoryReader::HeldBytes() const {
  std::size_t held = 0;
  for (const auto& capture : captures_) held += capture.bytes.capacity();
  for (const auto& volume : volumes_) held += volume->HeldBytes();
  return held;
}

}  // namespace salvorin::recovery::volumes
