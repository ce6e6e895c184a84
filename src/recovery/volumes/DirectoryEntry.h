// What a card's directories say of each file and folder they list: the original name, where its
// data began, its size and times, read from FAT12/16/32 and exFAT directories, live or deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace salvorin::recovery::volumes {

enum class FileSystemKind { Fat12, Fat16, Fat32, ExFat };

// A time as the directory entry wrote it: FAT writes the local time of the writer and nothing
// more; exFAT may add the writer's offset from UTC.
struct EntryTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  std::optional<int> utcOffsetMinutes;
  bool operator==(const EntryTime&) const = default;
};

// Whether a file's clusters are known to follow each other from its first one.
enum class ClusterLayout {
  Contiguous,  // exFAT says so (NoFatChain), the FAT chain still runs straight, or one cluster
  Fragmented,  // the FAT chain still there jumps
  Unknown,     // the chain is gone (deleted files on FAT), broken or points elsewhere
};

// A file system found at the source's start or in a partition its table lists.
struct Volume {
  FileSystemKind kind = FileSystemKind::Fat32;
  std::int64_t offset = 0;  // of its boot sector in the source
  std::int64_t clusterBytes = 0;
  std::int64_t dataOffset = 0;  // of cluster 2 in the source
  std::uint32_t clusterCount = 0;
  std::optional<std::uint32_t> serial;  // the boot sector's volume serial number
  std::string label;                    // the root directory's label entry, else the boot sector's
};

// The name a folder gets in paths when no entry names it any more: a folder whose own clusters
// were found but no parent lists it (a card formatted again, a parent overwritten).
std::string LostFolderName(std::uint32_t cluster);

struct DirectoryEntry {
  std::size_t volume = 0;    // index in the listing's volumes
  std::string path;          // the folders above it from the root, joined by '/'; "" in the root
  std::string name;          // UTF-8; a deleted short name has lost its first letter to '_'
  std::int64_t offset = -1;  // its first cluster as a byte offset of the source; -1 for none
  std::uint64_t size = 0;    // as written; may run past the volume on a damaged card
  std::optional<EntryTime> modified;
  std::optional<EntryTime> created;
  bool folder = false;
  bool deleted = false;  // deleted itself, or under a deleted or lost folder
  bool lost = false;     // under a folder that no entry leads to any more
  // The name, or a folder name of its path, holds '/', '\', a control character or text that was
  // no valid UTF-16; kept as read, for the user of the name to make safe.
  bool unsafeName = false;
  bool fitsVolume = true;  // the first cluster and the size stay within the volume
  ClusterLayout layout = ClusterLayout::Unknown;
};

}  // namespace salvorin::recovery::volumes
