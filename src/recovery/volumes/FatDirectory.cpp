/*
 * Reads the 32-byte slots of a FAT directory into a label and a list of entries, and tests whether
 * a slot could be an entry at all. Long names are stored in parts ahead of the short entry they
 * belong to, so ListFatDirectory gathers parts in a LongName as it walks and asks for the name
 * when the short entry arrives. A checksum of the short name, repeated in each part, ties the two
 * together. When that tie fails, the entry is listed under its short name instead.
 */
#include "recovery/volumes/FatDirectory.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "recovery/volumes/EntryFields.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::volumes {
namespace {


constexpr std::uint8_t kDeleted = 0xE5;
constexpr std::uint8_t kLongNameAttributes = 0x0F;
constexpr std::uint8_t kVolumeLabel = 0x08;
constexpr std::uint8_t kFolder = 0x10;
// 20 parts of 13 units hold 260, enough for the 255 units a long name may have.
constexpr std::size_t kMostLongNameParts = 20;
// Where a long-name part keeps its 13 UTF-16 units.
constexpr std::array<std::size_t, 13> kUnitOffsets = {1,  3,  5,  7,  9,  14, 16,
                                                      18, 20, 22, 24, 28, 30};

bool IsLongNamePart(const std::uint8_t* slot) { return (slot[11] & 0x3F) == kLongNameAttributes; }

// A space passes here because it pads short names; ShortNameFits rejects it as the first byte.
// Bytes from 0x80 up are OEM characters and pass too.
bool IsForbiddenInShortName(std::uint8_t c) {
  return c < 0x20 || c == 0x7F ||
         std::string_view("\"*+,./:;<=>?[\\]|").find(static_cast<char>(c)) !=
             std::string_view::npos;
}

bool IsDot(const std::uint8_t* slot) { return std::memcmp(slot, ".          ", 11) == 0; }
bool IsDotDot(const std::uint8_t* slot) { return std::memcmp(slot, "..         ", 11) == 0; }

bool LongNamePartFits(const std::uint8_t* slot) {
  if (slot[12] != 0 || slot[26] != 0 || slot[27] != 0) return false;
  // The deletion mark has overwritten the ordinal, so there is nothing more to test.
  if (slot[0] == kDeleted) return true;
  const unsigned ordinal = slot[0] & 0x1F;
  // The low five bits are the ordinal and 0x40 marks the last part, so 0x43 is part 3 and the last
  // one; bits 0x80 and 0x20 must be clear.
  return (slot[0] & 0xA0) == 0 && ordinal >= 1 && ordinal <= kMostLongNameParts;
}

bool ShortNameFits(const std::uint8_t* slot) {
  // A volume label is held to a looser rule than a file name: only control characters rule it out.
  if ((slot[11] & kVolumeLabel) && !(slot[11] & kFolder))
    return slot[0] >= 0x20 &&
           std::all_of(slot + 1, slot + 11, [](std::uint8_t c) { return c >= 0x20; });
  if (slot[0] == ' ') return false;
  for (std::size_t i = 0; i < 11; ++i) {
    // 0x05 in first place stands for a real 0xE5, which would otherwise read as the deletion mark.
    // Anywhere else it is a control character.
    const bool markedFirst = i == 0 && (slot[0] == kDeleted || slot[0] == 0x05);
    if (!markedFirst && IsForbiddenInShortName(slot[i])) return false;
  }
  return true;
}

// An 8-bit rotation right by one and an addition for each of the 11 raw bytes, padding included.
// It must run on the stored bytes, before any trimming or change of case.
std::uint8_t ShortNameChecksum(const std::uint8_t* name) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 11; ++i)
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

std::uint32_t FirstCluster(const std::uint8_t* slot, FileSystemKind kind) {
  // Only FAT32 keeps the upper half of the cluster number at offset 20; FAT12/16 can have other
  // data there. On FAT32, halves 0x0001 and 0x0002 give 0x00010002.
  const std::uint32_t high = kind == FileSystemKind::Fat32 ? LittleEndian16(slot + 20) : 0;
  return high << 16 | LittleEndian16(slot + 26);
}

// A long-name part's units up to its terminator, and whether it had one.
bool AppendUnits(const std::uint8_t* slot, std::vector<std::uint8_t>& units) {
  for (const std::size_t at : kUnitOffsets) {
    // A name that fills its last part exactly has no terminator, so returning false is no sign of
    // damage.
    if (slot[at] == 0 && slot[at + 1] == 0) return true;
    units.push_back(slot[at]);
    units.push_back(slot[at + 1]);
  }
  return false;
}

std::string TrimmedField(const std::uint8_t* field, std::size_t length, bool lowerCase) {
  std::string text(reinterpret_cast<const char*>(field), length);
  // For a field of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, which erases
  // everything.
  text.erase(text.find_last_not_of(' ') + 1);
  if (lowerCase)
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The 8.3 name, with the lower-case marks some systems set instead of writing a long name.
std::string ShortName(const std::uint8_t* slot, bool deleted) {
  // Bit 0x08 lowers the base and 0x10 the extension: README and TXT with 0x08 alone give
  // readme.TXT.
  std::string base = TrimmedField(slot, 8, slot[12] & 0x08);
  const std::string extension = TrimmedField(slot + 8, 3, slot[12] & 0x10);
  if (!base.empty() && static_cast<std::uint8_t>(base[0]) == 0x05)
    base[0] = static_cast<char>(0xE5);
  // The first letter is lost under the deletion mark, so a placeholder takes its place before the
  // OEM conversion.
  if (deleted && !base.empty()) base[0] = '_';
  return OemToUtf8(extension.empty() ? base : base + "." + extension);
}

// The long name's parts as found before the short entry, farthest first.
class LongName {
 public:
  void Clear() { parts_.clear(); }

  // A live part: parts come from the last (flagged 0x40) down to the first.
  void TakeLive(const std::uint8_t* slot) {
    const unsigned ordinal = slot[0] & 0x1F;
    // The flagged part starts a new name and drops whatever was gathered before it.
    if (slot[0] & 0x40) {
      parts_.assign(1, slot);
      // This is the ordinal of the part just taken, not of the next one: 0x43, 0x02, 0x01 leave 3,
      // 2, 1. For() therefore takes 1 to mean that the name is complete.
      expected_ = ordinal;
    } else if (!parts_.empty() && parts_.front()[0] != kDeleted && ordinal + 1 == expected_ &&
               slot[13] == parts_.front()[13]) {
      parts_.push_back(slot);
      expected_ = ordinal;
    } else {
      parts_.clear();
    }
  }

  // A deleted part has lost its ordinal; the parts that share a checksum and lead up to the
  // short entry are taken as one name.
  void TakeDeleted(const std::uint8_t* slot) {
    if (!parts_.empty() && (parts_.front()[0] != kDeleted || slot[13] != parts_.front()[13]))
      parts_.clear();
    // At the limit the farthest part goes, since the parts nearest the short entry hold the start
    // of the name.
    if (parts_.size() == kMostLongNameParts) parts_.erase(parts_.begin());
    parts_.push_back(slot);
  }

  // The name, when the parts belong to this short entry.
  std::optional<DecodedName> For(const std::uint8_t* shortEntry) const {
    if (parts_.empty()) return std::nullopt;
    if (shortEntry[0] == kDeleted) return ForDeleted(shortEntry);
    if (parts_.front()[0] == kDeleted || expected_ != 1) return std::nullopt;
    if (parts_.front()[13] != ShortNameChecksum(shortEntry)) return std::nullopt;
    return Decoded();
  }

 private:
  // The checksum fixes the lost first letter of the short name; the long name is believed when
  // that letter could begin a short name and is the long name's own first letter where that is
  // a plain letter or digit.
  std::optional<DecodedName> ForDeleted(const std::uint8_t* shortEntry) const {
    if (parts_.front()[0] != kDeleted) return std::nullopt;
    std::array<std::uint8_t, 11> name;
    std::memcpy(name.data(), shortEntry, 11);
    // With the other ten bytes fixed, each first byte gives a different checksum, so at most one
    // value matches. That is why a match that fails the tests below ends the search instead of
    // moving on to the next value.
    for (unsigned first = 0x21; first <= 0xFF; ++first) {
      name[0] = static_cast<std::uint8_t>(first);
      if (ShortNameChecksum(name.data()) != parts_.front()[13]) continue;
      if (IsForbiddenInShortName(name[0]) || name[0] == kDeleted) return std::nullopt;
      auto decoded = Decoded();
      if (!decoded || !FirstLettersAgree(decoded->text, name[0])) return std::nullopt;
      return decoded;
    }
    return std::nullopt;
  }

  static bool FirstLettersAgree(const std::string& name, std::uint8_t shortFirst) {
    const auto first = static_cast<unsigned char>(name.empty() ? 0 : name[0]);
    // A long name starting with a dot, say, has no counterpart in the short name, so only letters
    // and digits are compared: "report.txt" agrees with 'R'.
    return !std::isalnum(first) || std::toupper(first) == shortFirst;
  }

  // From the part nearest the short entry outward, up to the part that ends the name.
  std::optional<DecodedName> Decoded() const {
    std::vector<std::uint8_t> units;
    for (auto part = parts_.rbegin(); part != parts_.rend(); ++part)
      if (AppendUnits(*part, units)) break;
    if (units.empty()) return std::nullopt;
    return Utf16Name(units);
  }

  // Borrowed pointers into the caller's slots, farthest part first. Parts are added only if their
  // checksum and their live or deleted state match the front's, so the front can speak for all of
  // them.
  std::vector<const std::uint8_t*> parts_;
  unsigned expected_ = 0;
};

ListedEntry EntryOf(const std::uint8_t* slot, FileSystemKind kind,
                    const std::optional<DecodedName>& longName) {
  ListedEntry entry;
  entry.deleted = slot[0] == kDeleted;
  if (longName) {
    entry.name = longName->text;
    entry.unsafeName = longName->unsafe;
  } else {
    entry.name = ShortName(slot, entry.deleted);
    entry.unsafeName = IsUnsafeName(entry.name);
  }
  entry.folder = slot[11] & kFolder;
  entry.firstCluster = FirstCluster(slot, kind);
  entry.size = LittleEndian32(slot + 28);
  entry.modified = PackedTime(LittleEndian16(slot + 24), LittleEndian16(slot + 22));
  entry.created = PackedTime(LittleEndian16(slot + 16), LittleEndian16(slot + 14), slot[13]);
  return entry;
}

}  // namespace

bool FatSlotFits(const std::uint8_t* slot) {
  // Long-name parts go first because their byte 13 is a checksum, which may well exceed the 199
  // allowed below for a creation time.
  if (IsLongNamePart(slot)) return LongNamePartFits(slot);
  if ((slot[11] & 0xC0) || (slot[12] & ~0x18) || slot[13] > 199) return false;
  // Must come before ShortNameFits, which forbids dots.
  if (IsDot(slot) || IsDotDot(slot)) return slot[11] & kFolder;
  return ShortNameFits(slot);
}

// Reads two whole slots, so the caller must supply at least 64 bytes.
std::optional<DotEntries> ReadDotEntries(const std::uint8_t* firstSlots, FileSystemKind kind) {
  const std::uint8_t* dotDot = firstSlots + kSlotBytes;
  if (!IsDot(firstSlots) || !IsDotDot(dotDot) || !(firstSlots[11] & kFolder) ||
      !(dotDot[11] & kFolder))
    return std::nullopt;
  return DotEntries{FirstCluster(firstSlots, kind), FirstCluster(dotDot, kind)};
}

FolderContents ListFatDirectory(const SlotList& slots, FileSystemKind kind) {
  FolderContents contents;
  LongName longName;
  for (const std::uint8_t* slot : slots) {
    if (slot && IsFatEnd(slot)) break;
    // A missing or unfit slot breaks the run of parts but does not end the directory.
    if (!slot || !FatSlotFits(slot)) {
      longName.Clear();
      continue;
    }
    if (IsLongNamePart(slot)) {
      slot[0] == kDeleted ? longName.TakeDeleted(slot) : longName.TakeLive(slot);
      continue;
    }
    // The name is taken before the clearing, and the clearing happens for dot entries and labels
    // too, so parts never carry over to a later entry.
    const auto name = longName.For(slot);
    longName.Clear();
    if (IsDot(slot) || IsDotDot(slot)) continue;
    if ((slot[11] & kVolumeLabel) && !(slot[11] & kFolder)) {
      if (slot[0] != kDeleted && !contents.label)
        contents.label = OemToUtf8(TrimmedField(slot, 11, false));
      continue;
    }
    contents.entries.push_back(EntryOf(slot, kind, name));
  }
  return contents;
}

}  // namespace salvorin::recovery::volumes
