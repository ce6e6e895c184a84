#include "recovery/volumes/DirectoryTree.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "recovery/volumes/ExfatDirectory.h"
#include "recovery/volumes/FatDirectory.h"

namespace salvorin::recovery::volumes {
namespace {

// Deeper folders than this are not read: no card nests photos so deep, and a damaged one that
// seems to must still end.
constexpr int kMostDepth = 64;
// The most a directory can hold: 65,536 entries on FAT, 256 MiB on exFAT.
constexpr std::int64_t kMostFatFolderBytes = 65536 * 32;
constexpr std::int64_t kMostExfatFolderBytes = std::int64_t{256} << 20;
// A file's chain is followed through at most this many jumps.
constexpr std::uint32_t kMostJumps = 1u << 16;

struct Folder {
  std::uint32_t first = 0;
  bool root = false;
  bool chainGone = false;  // its own entry is deleted: the FAT no longer links its clusters
  bool piece = false;      // a later cluster of a folder that nothing links any more
  bool noFatChain = false;
  std::uint64_t size = 0;  // exFAT gives a folder's size; FAT does not
  std::string path;
  bool deleted = false;
  bool lost = false;
  bool unsafe = false;
  int depth = 0;
};

struct ChainWalk {
  bool exact = false;   // the chain holds exactly the clusters asked for and ends there
  bool jumped = false;  // at least one cluster does not lead to the next one
};

std::uint64_t ClustersFor(std::uint64_t size, std::int64_t clusterBytes) {
  const auto unit = static_cast<std::uint64_t>(clusterBytes);
  return size / unit + (size % unit != 0);
}

std::string Joined(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + "/" + name;
}

class TreeReader {
 public:
  TreeReader(const CollectedVolume& collected, std::size_t volume, std::size_t mostEntries)
      : v_(collected), layout_(collected.layout), volume_(volume), mostEntries_(mostEntries) {}

  VolumeTree Read() {
    Folder root;
    root.root = true;
    root.first = layout_.rootCluster;
    ReadFolder(root);
    Drain(live_);
    Drain(gone_);
    ReadLostFolders();
    return std::move(tree_);
  }

 private:
  bool IsExfat() const { return layout_.kind == FileSystemKind::ExFat; }
  bool HasFixedRoot() const {
    return layout_.kind == FileSystemKind::Fat12 || layout_.kind == FileSystemKind::Fat16;
  }
  bool IsCluster(std::uint32_t c) const { return c >= 2 && c - 2 < layout_.clusterCount; }
  bool Full() const { return tree_.entries.size() >= mostEntries_; }

  const StoredPiece* Stored(std::uint32_t cluster) const {
    const auto found = v_.clusters.find(cluster);
    return found == v_.clusters.end() ? nullptr : &found->second;
  }

  std::size_t MostClusters() const {
    const std::int64_t bytes = IsExfat() ? kMostExfatFolderBytes : kMostFatFolderBytes;
    return static_cast<std::size_t>(bytes / layout_.clusterBytes + 1);
  }

  void Drain(std::deque<Folder>& queue) {
    while (!queue.empty() && !Full()) {
      const Folder folder = std::move(queue.front());
      queue.pop_front();
      ReadFolder(folder);
    }
  }

  // ---- which clusters a folder has ----

  std::vector<std::uint32_t> Contiguous(std::uint32_t first, std::uint64_t count) const {
    std::vector<std::uint32_t> clusters;
    for (std::uint32_t c = first;
         IsCluster(c) && clusters.size() < std::min<std::uint64_t>(count, MostClusters()); ++c)
      clusters.push_back(c);
    return clusters;
  }

  // A folder whose chain is gone is taken to go on into the next clusters while they hold slots
  // that fit, it has not ended before, and (on FAT, where each folder begins with '.') they do
  // not begin another folder.
  std::vector<std::uint32_t> GuessedRun(std::uint32_t first) const {
    std::vector<std::uint32_t> clusters;
    if (!IsCluster(first)) return clusters;
    clusters.push_back(first);
    for (std::uint32_t c = first; clusters.size() < MostClusters(); ++c) {
      const StoredPiece* here = Stored(c);
      const std::uint32_t next = c + 1;
      if (!here || here->ended || !IsCluster(next) || !Stored(next) || claimed_.contains(next) ||
          (!IsExfat() && BeginsFolder(next)))
        break;
      clusters.push_back(next);
    }
    return clusters;
  }

  std::vector<std::uint32_t> ClustersOf(const Folder& folder) const {
    const std::uint64_t sized = ClustersFor(folder.size, layout_.clusterBytes);
    if (IsExfat() && folder.noFatChain) return Contiguous(folder.first, sized);
    if (!folder.chainGone) {
      auto chain = FollowChain(v_.chains, folder.first, layout_.clusterCount, MostClusters());
      if (!chain.empty()) return chain;
    }
    if (IsExfat() && sized > 0) return Contiguous(folder.first, sized);
    return GuessedRun(folder.first);
  }

  // FAT's folders begin with '.' naming their own cluster; exFAT's with an entry set.
  bool BeginsFolder(std::uint32_t cluster) const {
    const StoredPiece* piece = Stored(cluster);
    if (!piece) return false;
    if (IsExfat()) return BeginsExfatSet(SlotsOf({std::span<const std::uint8_t>(piece->slots)}), 0);
    if (piece->slots.size() < 2 * kSlotBytes) return false;
    const auto dots = ReadDotEntries(piece->slots.data(), layout_.kind);
    return dots && dots->self == cluster;
  }

  // ---- reading a folder ----

  void ReadFolder(const Folder& folder) {
    if (folder.root && HasFixedRoot()) {
      if (v_.fixedRoot) ReadSlots(folder, {std::span<const std::uint8_t>(v_.fixedRoot->slots)});
      return;
    }
    std::vector<std::uint32_t> clusters = ClustersOf(folder);
    if (clusters.empty() || claimed_.contains(clusters.front())) return;
    if (!folder.root && !folder.piece && !IsExfat() && !BeginsFolder(clusters.front())) return;
    std::vector<std::span<const std::uint8_t>> pieces;
    for (const std::uint32_t c : clusters) {
      if (!claimed_.insert(c).second) break;
      const StoredPiece* piece = Stored(c);
      pieces.emplace_back(piece ? std::span<const std::uint8_t>(piece->slots)
                                : std::span<const std::uint8_t>());
      if (piece && piece->ended) break;
    }
    ReadSlots(folder, pieces);
  }

  void ReadSlots(const Folder& folder, const std::vector<std::span<const std::uint8_t>>& pieces) {
    const SlotList slots = SlotsOf(pieces);
    const FolderContents contents =
        IsExfat() ? ListExfatDirectory(slots) : ListFatDirectory(slots, layout_.kind);
    if (folder.root && contents.label) tree_.label = *contents.label;
    for (const ListedEntry& listed : contents.entries) {
      if (Full()) return;
      tree_.entries.push_back(EntryFor(listed, folder));
      const DirectoryEntry& entry = tree_.entries.back();
      if (listed.folder && folder.depth < kMostDepth) Enqueue(listed, entry, folder);
    }
  }

  void Enqueue(const ListedEntry& listed, const DirectoryEntry& entry, const Folder& parent) {
    Folder child;
    child.first = listed.firstCluster;
    child.chainGone = listed.deleted;
    child.noFatChain = listed.noFatChain;
    child.size = listed.size;
    child.path = Joined(parent.path, listed.name);
    child.deleted = entry.deleted;
    child.lost = entry.lost;
    child.unsafe = entry.unsafeName;
    child.depth = parent.depth + 1;
    (entry.deleted ? gone_ : live_).push_back(std::move(child));
  }

  DirectoryEntry EntryFor(const ListedEntry& listed, const Folder& folder) const {
    DirectoryEntry entry;
    entry.volume = volume_;
    entry.path = folder.path;
    entry.name = listed.name;
    entry.size = listed.size;
    entry.modified = listed.modified;
    entry.created = listed.created;
    entry.folder = listed.folder;
    entry.deleted = listed.deleted || folder.deleted;
    entry.lost = folder.lost;
    entry.unsafeName = listed.unsafeName || folder.unsafe;
    const std::uint32_t first = listed.firstCluster;
    if (IsCluster(first))
      entry.offset = v_.start + layout_.dataOffset + std::int64_t{first - 2} * layout_.clusterBytes;
    const std::uint64_t needed = ClustersFor(listed.size, layout_.clusterBytes);
    entry.fitsVolume = needed == 0
                           ? first == 0 || IsCluster(first)
                           : IsCluster(first) && needed <= layout_.clusterCount - (first - 2);
    if (!listed.folder && entry.fitsVolume) entry.layout = LayoutOf(listed, needed);
    return entry;
  }

  // ---- how a file's clusters lie ----

  ClusterLayout LayoutOf(const ListedEntry& listed, std::uint64_t needed) const {
    if (needed == 0) return ClusterLayout::Unknown;
    if (needed == 1 || (IsExfat() && listed.noFatChain)) return ClusterLayout::Contiguous;
    const ChainWalk walk = WalkChain(listed.firstCluster, needed);
    if (!walk.exact) return ClusterLayout::Unknown;
    if (!walk.jumped) return ClusterLayout::Contiguous;
    // A deleted file's chain that jumps is more likely another file's by now.
    return listed.deleted ? ClusterLayout::Unknown : ClusterLayout::Fragmented;
  }

  // Follows the chain a run of straight clusters at a time.
  ChainWalk WalkChain(std::uint32_t first, std::uint64_t needed) const {
    ChainWalk walk;
    std::uint64_t left = needed;
    std::uint32_t at = first;
    for (std::uint32_t jumps = 0; jumps <= kMostJumps; ++jumps) {
      const std::uint32_t straight = v_.chains.StraightUntil(at);
      const std::uint64_t run = std::uint64_t{straight} - at + 1;
      if (run >= left) {
        walk.exact =
            v_.chains.Next(at + static_cast<std::uint32_t>(left - 1)) == ClusterChains::kEnd;
        return walk;
      }
      left -= run;
      const std::uint32_t next = v_.chains.Next(straight);
      if (!IsCluster(next)) return walk;
      walk.jumped = true;
      at = next;
    }
    return walk;
  }

  // ---- lost folders ----

  // The folders no entry leads to: first those that no other lost folder lists either (a lost
  // folder's subfolders then keep their names), then any left, such as folders in a loop, and
  // last the pieces of folders whose chains are gone, each as a folder of its own.
  void ReadLostFolders() {
    std::vector<std::uint32_t> found;
    std::unordered_set<std::uint32_t> listed;
    for (const auto& [cluster, piece] : v_.clusters) {
      if (claimed_.contains(cluster) || !BeginsFolder(cluster)) continue;
      found.push_back(cluster);
      for (const ListedEntry& entry : ListOne(piece).entries)
        if (entry.folder) listed.insert(entry.firstCluster);
    }
    for (const std::uint32_t cluster : found)
      if (!listed.contains(cluster)) ReadLost(cluster, false);
    for (const std::uint32_t cluster : found) ReadLost(cluster, false);
    for (const auto& [cluster, piece] : v_.clusters)
      if (!claimed_.contains(cluster) && HoldsDatedEntry(piece)) ReadLost(cluster, true);
  }

  // A piece of a folder is believed when one of its entries bears a date: a cluster of other
  // data whose slots all happen to fit seldom does.
  bool HoldsDatedEntry(const StoredPiece& piece) const {
    const FolderContents contents = ListOne(piece);
    return std::any_of(contents.entries.begin(), contents.entries.end(),
                       [](const ListedEntry& entry) { return entry.modified.has_value(); });
  }

  FolderContents ListOne(const StoredPiece& piece) const {
    const SlotList slots = SlotsOf({std::span<const std::uint8_t>(piece.slots)});
    return IsExfat() ? ListExfatDirectory(slots) : ListFatDirectory(slots, layout_.kind);
  }

  void ReadLost(std::uint32_t cluster, bool piece) {
    if (claimed_.contains(cluster) || Full()) return;
    Folder folder;
    folder.first = cluster;
    folder.chainGone = true;
    folder.piece = piece;
    folder.path = LostFolderName(cluster);
    folder.deleted = true;
    folder.lost = true;
    ReadFolder(folder);
    Drain(gone_);
  }

  const CollectedVolume& v_;
  const VolumeLayout& layout_;
  std::size_t volume_;
  std::size_t mostEntries_;
  std::unordered_set<std::uint32_t> claimed_;
  std::deque<Folder> live_;
  std::deque<Folder> gone_;
  VolumeTree tree_;
};

}  // namespace

VolumeTree ReadVolumeTree(const CollectedVolume& collected, std::size_t volume,
                          std::size_t mostEntries) {
  return TreeReader(collected, volume, mostEntries).Read();
}

}  // namespace salvorin::recovery::volumes
