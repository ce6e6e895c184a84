// TIFF's directories (IFDs), as TIFF files, the TIFF-based raws, Exif and the MP index of a JPEG
// store them: an 8-byte header naming the byte order and the first directory, then directories of
// 12-byte entries, each with a 4-byte value field that holds the value when it fits and its offset
// otherwise. Offsets count from the header's first byte. Every read is bounded by the bytes given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "recovery/formats/JoinedBytes.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::formats {

constexpr std::uint64_t kTiffHeaderSize = 8;
constexpr std::size_t kIfdEntrySize = 12;
// Far above what any camera writes; they bound the work a hostile directory can cause.
constexpr std::uint16_t kMostIfdEntries = 1024;
constexpr std::size_t kMostIfds = 256;

namespace tiff_type {
constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kUndefined = 7;
constexpr std::uint16_t kIfd = 13;
}  // namespace tiff_type

namespace tiff_tag {
constexpr std::uint16_t kSubIfds = 0x014A;
constexpr std::uint16_t kExifIfd = 0x8769;
constexpr std::uint16_t kGpsIfd = 0x8825;
constexpr std::uint16_t kInteropIfd = 0xA005;
}  // namespace tiff_tag

// The headers a file of the family may begin with: TIFF's magic 42, and the raws that change it
// (ORF: "IIRO", "IIRS", "MMOR"; RW2: "IIU\0").
enum class TiffLayout { Tiff, Orf, Rw2 };

struct TiffHeader {
  ByteOrder order;
  TiffLayout layout = TiffLayout::Tiff;
  std::uint32_t firstIfd = 0;
};

// The header in the 8 bytes at `bytes`; none when they begin no header of the family.
std::optional<TiffHeader> ReadTiffHeader(const std::uint8_t* bytes);

// Bytes per value of each field type; 0 for a type that classic TIFF does not define.
std::uint32_t TiffTypeSize(std::uint16_t type);

struct IfdEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::array<std::uint8_t, 4> field{};  // the value field, as stored

  // The value's size in bytes; 0 for a type TIFF does not define.
  std::uint64_t Size() const { return std::uint64_t{TiffTypeSize(type)} * count; }
  // Whether the value lies in the field itself rather than at the offset it holds.
  bool InField() const { return Size() <= 4; }
  // The field read as one 32-bit number: the value's offset when it does not fit there.
  std::uint32_t FieldNumber(ByteOrder order) const { return order.U32(field.data()); }
};

// The entry in the 12 bytes at `bytes`.
IfdEntry ReadIfdEntry(const std::uint8_t* bytes, ByteOrder order);

// The bytes a directory of `entries` entries takes: its count, its entries, the next one's offset.
constexpr std::uint64_t IfdSize(std::uint16_t entries) {
  return 2 + std::uint64_t{kIfdEntrySize} * entries + 4;
}

// The guard of a walk through directories that point at each other: each is read once, and no
// more than kMostIfds of them.
class IfdVisits {
 public:
  enum class Visit { First, Again, TooMany };
  Visit Note(std::uint64_t offset) {
    if (seen_.count(offset) != 0) return Visit::Again;
    if (seen_.size() == kMostIfds) return Visit::TooMany;
    seen_.insert(offset);
    return Visit::First;
  }

 private:
  std::set<std::uint64_t> seen_;
};

// One directory: where it is, the entries it says it holds, and how much of it lies within the
// bytes.
struct Ifd {
  std::uint64_t offset = 0;
  std::uint16_t count = 0;
  std::uint16_t entriesAtHand = 0;  // the first ones, that lie within the bytes
  bool nextAtHand = false;          // whether the next directory's offset does too

  bool Whole() const { return entriesAtHand == count && nextAtHand; }
};

// Where an entry's value lies.
struct IfdValue {
  enum class Where { InField, At, Outside };
  Where where = Where::InField;
  std::uint64_t offset = 0;  // At and Outside: the offset the field holds
};

// The directories of TIFF bytes whose header is at their first byte.
class TiffReader {
 public:
  // None when the bytes begin with no header of the family.
  static std::optional<TiffReader> Open(JoinedBytes bytes);

  const TiffHeader& Header() const { return header_; }
  ByteOrder Order() const { return header_.order; }
  const JoinedBytes& Bytes() const { return bytes_; }

  // The directory at `offset`; none when its count lies outside the bytes or it would overlap
  // the header.
  std::optional<Ifd> Directory(std::uint64_t offset) const;
  // Its index-th entry, one of those at hand.
  IfdEntry Entry(const Ifd& ifd, std::size_t index) const;
  // Its first entry of `tag` among those at hand.
  std::optional<IfdEntry> Find(const Ifd& ifd, std::uint16_t tag) const;
  // The offset of the directory after it (0 ends the chain); none when it lies outside.
  std::optional<std::uint32_t> Next(const Ifd& ifd) const;

  IfdValue Value(const IfdEntry& entry) const;
  // Copies the value's first `length` bytes (no more than its size); false when they lie outside.
  bool CopyValue(const IfdEntry& entry, std::size_t length, std::uint8_t* out) const;
  // The value taken as `count` bytes of text, as ASCII stores it, up to its first zero and at most
  // `longest` bytes of it; none when those bytes lie outside.
  std::optional<std::string> Text(const IfdEntry& entry, std::size_t longest) const;

 private:
  TiffReader(JoinedBytes bytes, const TiffHeader& header) : bytes_(bytes), header_(header) {}

  JoinedBytes bytes_;
  TiffHeader header_;
};

}  // namespace salvorin::recovery::formats
