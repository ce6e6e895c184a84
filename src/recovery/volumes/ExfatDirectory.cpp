/*
 * Turns the 32-byte slots of an exFAT directory into a volume label and a list of files and
 * folders, live and deleted. A file is a run of slots: a file entry, a stream entry, then name
 * entries. SetLength decides whether a whole set with a matching checksum begins at a slot; the
 * readers of names and entries index into the set without checks of their own, so they may run
 * only after it has returned nonzero. ExfatSlotFits judges one slot alone and plays no part in the
 * listing.
 */
#include "recovery/volumes/ExfatDirectory.h"

#include <algorithm>
#include <array>
#include <vector>

#include "recovery/volumes/EntryFields.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::volumes {
namespace {


constexpr std::uint8_t kInUse = 0x80;
// Entry types with the in-use bit cleared.
constexpr std::uint8_t kLabel = 0x03;
constexpr std::uint8_t kFile = 0x05;
constexpr std::uint8_t kStream = 0x40;
constexpr std::uint8_t kName = 0x41;
// The allocation bitmap, the up-case table, the GUID, padding, access-control and vendor entries.
constexpr std::array<std::uint8_t, 7> kOtherTypes = {0x01, 0x02, 0x20, 0x21, 0x22, 0x60, 0x61};
constexpr std::uint8_t kFolderAttribute = 0x10;
constexpr std::size_t kNameUnitsPerEntry = 15;

// A live 0x85 and a deleted 0x05 both give kFile, so code that cares about the state must test
// kInUse itself.
std::uint8_t TypeOf(const std::uint8_t* slot) { return slot[0] & 0x7F; }

bool IsSecondary(const std::uint8_t* slot) { return slot[0] & 0x40; }

// The set's checksum, counted as if every entry of it were in use.
std::uint16_t SetChecksum(const SlotList& slots, std::size_t at, std::size_t count) {
  std::uint16_t sum = 0;
  for (std::size_t e = 0; e < count; ++e) {
    const std::uint8_t* slot = slots[at + e];
    for (std::size_t i = 0; i < kSlotBytes; ++i) {
      // Bytes 2 and 3 of the first entry hold the stored checksum, which cannot be part of its own
      // sum.
      if (e == 0 && (i == 2 || i == 3)) continue;
      const std::uint8_t byte = i == 0 ? slot[0] | kInUse : slot[i];
      // A 16-bit rotation right by one, then an addition: 0x0085 followed by the byte 0x02 gives
      // 0x8000 + 0x42 + 0x02 = 0x8044.
      sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte);
    }
  }
  return sum;
}

// The entries of the set at `at`, when they are all there, all of its kind and state.
std::size_t SetLength(const SlotList& slots, std::size_t at) {
  const std::uint8_t* primary = slots[at];
  if (!primary || TypeOf(primary) != kFile) return 0;
  const std::size_t count = std::size_t{primary[1]} + 1;
  // The smallest set is a file entry, a stream entry and one name entry. The second test keeps the
  // loop below inside the list.
  if (count < 3 || at + count > slots.size()) return 0;
  for (std::size_t e = 1; e < count; ++e) {
    const std::uint8_t* slot = slots[at + e];
    if (!slot || !IsSecondary(slot) || (slot[0] & kInUse) != (primary[0] & kInUse)) return 0;
  }
  if (TypeOf(slots[at + 1]) != kStream) return 0;
  return SetChecksum(slots, at, count) == LittleEndian16(primary + 2) ? count : 0;
}

DecodedName NameOf(const SlotList& slots, std::size_t at, std::size_t count) {
  const std::size_t length = slots[at + 1][3];
  std::vector<std::uint8_t> units;
  for (std::size_t e = 2; e < count && units.size() < length * 2; ++e) {
    const std::uint8_t* slot = slots[at + e];
    if (TypeOf(slot) != kName) break;
    // A name of 20 units takes 15 from the first name entry and 5 from the second, so padding
    // after the name is left out.
    const std::size_t take = std::min(kNameUnitsPerEntry, length - units.size() / 2);
    units.insert(units.end(), slot + 2, slot + 2 + take * 2);
  }
  DecodedName name = Utf16Name(units);
  // Too few name entries still give the part of the name that is there, marked unsafe because its
  // end is missing.
  name.unsafe = name.unsafe || units.size() < length * 2;
  return name;
}

ListedEntry EntryOf(const SlotList& slots, std::size_t at, std::size_t count) {
  const std::uint8_t* file = slots[at];
  const std::uint8_t* stream = slots[at + 1];
  ListedEntry entry;
  const DecodedName name = NameOf(slots, at, count);
  entry.name = name.text;
  entry.unsafeName = name.unsafe;
  entry.deleted = !(file[0] & kInUse);
  entry.folder = LittleEndian16(file + 4) & kFolderAttribute;
  entry.noFatChain = stream[1] & 0x02;
  entry.firstCluster = LittleEndian32(stream + 20);
  entry.size = LittleEndian64(stream + 24);
  // Each stamp holds the date in its upper 16 bits and the time in its lower 16.
  const std::uint32_t created = LittleEndian32(file + 8), modified = LittleEndian32(file + 12);
  entry.created = PackedTime(created >> 16, created & 0xFFFF, file[20]);
  entry.modified = PackedTime(modified >> 16, modified & 0xFFFF, file[21]);
  if (entry.created) entry.created->utcOffsetMinutes = UtcOffsetMinutes(file[22]);
  if (entry.modified) entry.modified->utcOffsetMinutes = UtcOffsetMinutes(file[23]);
  return entry;
}

std::string LabelOf(const std::uint8_t* slot) {
  // The cap keeps the read within the slot, at most 2 + 22 bytes, whatever the count byte says.
  const std::size_t units = std::min<std::size_t>(slot[1], 11);
  return Utf16Name(std::span<const std::uint8_t>(slot + 2, units * 2)).text;
}

}  // namespace

bool ExfatSlotFits(const std::uint8_t* slot) {
  // In use or deleted alike.
  switch (TypeOf(slot)) {
    case kLabel: return slot[1] <= 11;
    // One stream entry and up to 17 name entries, enough for 17 * 15 = 255 units.
    case kFile: return slot[1] >= 2 && slot[1] <= 18;
    case kStream: return slot[3] >= 1;
    case kName: return slot[1] == 0;
    default:
      return std::find(kOtherTypes.begin(), kOtherTypes.end(), TypeOf(slot)) != kOtherTypes.end();
  }
}

bool BeginsExfatSet(const SlotList& slots, std::size_t at) { return SetLength(slots, at) > 0; }

FolderContents ListExfatDirectory(const SlotList& slots) {
  FolderContents contents;
  for (std::size_t at = 0; at < slots.size(); ++at) {
    const std::uint8_t* slot = slots[at];
    if (!slot) continue;
    if (IsExfatEnd(slot)) break;
    if (slot[0] == (kLabel | kInUse) && !contents.label) contents.label = LabelOf(slot);
    const std::size_t count = SetLength(slots, at);
    if (count == 0) continue;
    contents.entries.push_back(EntryOf(slots, at, count));
    // The loop adds the last step itself: a set of 3 at slot 4 moves `at` to 6, and the next slot
    // looked at is 7.
    at += count - 1;
  }
  return contents;
}

}  // namespace salvorin::recovery::volumes
