/*
 * Keeps the entries in their given order and beside them an index of files sorted by offset, then
 * by how likely each is to own the data. The constructor builds the index once, and FilesAt
 * searches it.
 */
#include "recovery/volumes/DirectoryListing.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace salvorin::recovery::volumes {
namespace {

// Lost is tested first because a lost entry may be marked deleted as well.
int Standing(const DirectoryEntry& entry) { return entry.lost ? 2 : entry.deleted ? 1 : 0; }

auto Recency(const DirectoryEntry& entry) {
  // An entry without a modified time counts as all zeros and so comes after dated ones. Times
  // compare as written, without their UTC offsets.
  const EntryTime t = entry.modified.value_or(EntryTime{});
  return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

}  // namespace

std::string LostFolderName(std::uint32_t cluster) { return "lost-" + std::to_string(cluster); }

DirectoryListing::DirectoryListing(std::vector<Volume> volumes, std::vector<DirectoryEntry> entries)
    : volumes_(std::move(volumes)), entries_(std::move(entries)) {
  // The index holds positions rather than pointers, so it stays valid when the listing is copied
  // or moved.
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (!entries_[i].folder && entries_[i].offset >= 0)
      filesByOffset_.emplace_back(entries_[i].offset, i);
  std::stable_sort(filesByOffset_.begin(), filesByOffset_.end(),
                   [this](const auto& a, const auto& b) {
                     if (a.first != b.first) return a.first < b.first;
                     const DirectoryEntry& x = entries_[a.second];
                     const DirectoryEntry& y = entries_[b.second];
                     if (Standing(x) != Standing(y)) return Standing(x) < Standing(y);
                     return Recency(x) > Recency(y);
                   });
}

// The pointers lead into entries_ and last only as long as this listing does.
std::vector<const DirectoryEntry*> DirectoryListing::FilesAt(std::int64_t offset) const {
  std::vector<const DirectoryEntry*> files;
  auto at =
      std::lower_bound(filesByOffset_.begin(), filesByOffset_.end(), offset,
                       [](const auto& item, std::int64_t value) { return item.first < value; });
  for (; at != filesByOffset_.end() && at->first == offset; ++at)
    files.push_back(&entries_[at->second]);
  return files;
}

}  // namespace salvorin::recovery::volumes
