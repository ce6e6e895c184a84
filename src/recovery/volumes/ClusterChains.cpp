/*
 * Compresses a FAT into runs of equal or straight entries while its bytes stream in, and answers
 * chain questions from those runs. Feed lines the bytes up into groups of whole entries, TakeGroup
 * decodes each group, Meaning turns the marks of each file system into common ones, and Append
 * extends or opens a run. Next and StraightUntil find a cluster's run by binary search and know
 * only the entries taken so far.
 */
#include "recovery/volumes/ClusterChains.h"

#include <algorithm>

#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::volumes {
namespace {

// A FAT fragmented beyond this is kept no further: 16 MiB of runs.
constexpr std::size_t kMostRuns = std::size_t{1} << 21;

std::size_t GroupBytes(FileSystemKind kind) {
  switch (kind) {
    case FileSystemKind::Fat12: return 3;
    case FileSystemKind::Fat16: return 2;
    default: return 4;
  }
}

}  // namespace

ClusterChains::ClusterChains(FileSystemKind kind, std::uint32_t clusterCount)
    : kind_(kind), entryCount_(clusterCount + 2), groupBytes_(GroupBytes(kind)) {}

void ClusterChains::Feed(std::int64_t at, std::span<const std::uint8_t> bytes) {
  // Bytes fed before are dropped, wholly here or in part below, because entries are only ever
  // appended and cannot be taken twice.
  if (at + static_cast<std::int64_t>(bytes.size()) <= fedTo_) return;
  if (at < fedTo_) {
    bytes = bytes.subspan(static_cast<std::size_t>(fedTo_ - at));
    at = fedTo_;
  }
  if (at > fedTo_) {
    SkipTo(at);
    const auto skipped =
        static_cast<std::size_t>(std::min<std::int64_t>(fedTo_ - at, bytes.size()));
    bytes = bytes.subspan(skipped);
  }
  // This counts bytes that are only waiting in carry_ as well, so the next call must go on right
  // after them.
  fedTo_ += static_cast<std::int64_t>(bytes.size());
  while (!bytes.empty() && entries_ < entryCount_) {
    // A group split between two calls is completed from carry_: a FAT32 entry with 3 bytes held
    // takes just 1 more.
    const std::size_t take = std::min(groupBytes_ - carry_.size(), bytes.size());
    carry_.insert(carry_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (carry_.size() < groupBytes_) break;
    TakeGroup(carry_.data());
    carry_.clear();
  }
}

// Reading resumes at the first whole group after `at`; the entries before it are unknown.
void ClusterChains::SkipTo(std::int64_t at) {
  carry_.clear();
  const auto group = static_cast<std::int64_t>(groupBytes_);
  // Rounded up to a group's start. For FAT12, at = 1000 resumes at byte 1002, which is 334 groups,
  // so entries before 668 become unknown, including one whose first bytes were in carry_.
  const std::int64_t resume = (at + group - 1) / group * group;
  const std::int64_t entriesBefore = resume / group * (kind_ == FileSystemKind::Fat12 ? 2 : 1);
  const auto until = static_cast<std::uint32_t>(std::min<std::int64_t>(entriesBefore, entryCount_));
  while (entries_ < until) Append(kUnknown);
  fedTo_ = resume;
}

void ClusterChains::TakeGroup(const std::uint8_t* group) {
  switch (kind_) {
    case FileSystemKind::Fat12:
      // Two 12-bit entries share the middle byte, whose low half tops the first and whose high
      // half begins the second. Bytes 03 40 00 give 3 and 4. With an odd entry count the last
      // group's second half belongs to no cluster.
      Append(Meaning(group[0] | (group[1] & 0x0F) << 8));
      if (entries_ < entryCount_) Append(Meaning(group[1] >> 4 | group[2] << 4));
      return;
    case FileSystemKind::Fat16: Append(Meaning(LittleEndian16(group))); return;
    // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
    case FileSystemKind::Fat32: Append(Meaning(LittleEndian32(group) & 0x0FFFFFFF)); return;
    case FileSystemKind::ExFat: Append(Meaning(LittleEndian32(group))); return;
  }
}

// On FAT16, 0xFFF7 becomes kBad, 0xFFF8 and up kEnd, and 0x1234 stays a link. As everything above
// the bad mark becomes kEnd, no raw entry can pass for kUnknown or kStraight.
std::uint32_t ClusterChains::Meaning(std::uint32_t raw) const {
  const std::uint32_t bad = kind_ == FileSystemKind::Fat12   ? 0xFF7
                            : kind_ == FileSystemKind::Fat16 ? 0xFFF7
                            : kind_ == FileSystemKind::Fat32 ? 0x0FFFFFF7
                                                             : kBad;
  if (raw == bad) return kBad;
  if (raw > bad) return kEnd;
  return raw;
}

void ClusterChains::Append(std::uint32_t value) {
  const std::uint32_t cluster = entries_++;
  // The last slot is kept for a run of unknowns that covers all later entries, so entries_ still
  // advances while memory stays bounded.
  if (runs_.size() + 1 >= kMostRuns) {
    if (runs_.back().value != kUnknown) runs_.push_back({cluster, kUnknown});
    return;
  }
  if (value == cluster + 1 && value != kFree) {
    if (!runs_.empty() && runs_.back().value == kStraight) return;
    // The single entry before led here: it starts the straight run.
    if (!runs_.empty() && runs_.back().value == cluster && runs_.back().first + 1 == cluster) {
      runs_.back().value = kStraight;
      return;
    }
    runs_.push_back({cluster, kStraight});
    return;
  }
  if (!runs_.empty() && runs_.back().value == value) return;
  runs_.push_back({cluster, value});
}

std::size_t ClusterChains::RunOf(std::uint32_t cluster) const {
  const auto after =
      std::upper_bound(runs_.begin(), runs_.end(), cluster,
                       [](std::uint32_t c, const Run& run) { return c < run.first; });
  // The first entry taken always opens a run at 0, so some run starts at or before any cluster and
  // the subtraction cannot wrap. Callers rule out an empty runs_ first.
  return static_cast<std::size_t>(after - runs_.begin()) - 1;
}

std::uint32_t ClusterChains::RunEnd(std::size_t run) const {
  return run + 1 < runs_.size() ? runs_[run + 1].first : entries_;
}

std::uint32_t ClusterChains::Next(std::uint32_t cluster) const {
  if (cluster >= entries_ || runs_.empty()) return kUnknown;
  const Run& run = runs_[RunOf(cluster)];
  // A link from a damaged FAT may point past the last cluster and is returned as read; asking for
  // what follows it then gives kUnknown.
  return run.value == kStraight ? cluster + 1 : run.value;
}

std::uint32_t ClusterChains::StraightUntil(std::uint32_t cluster) const {
  if (cluster >= entries_ || runs_.empty()) return cluster;
  const std::size_t run = RunOf(cluster);
  // If 5 leads to 6, 6 to 7, and 7 ends the file, the straight run covers 5 and 6, and the next
  // run's start, 7, is the cluster reached.
  return runs_[run].value == kStraight ? RunEnd(run) : cluster;
}

}  // namespace salvorin::recovery::volumes
