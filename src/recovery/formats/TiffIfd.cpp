/*
 * Parses a TIFF-style header and walks its directories over bytes that may be cut short. Open
 * reads the header, whose byte order then governs every number read later. Directory turns an
 * offset into an Ifd, which Entry, Find and Next take, and an entry found there goes to Value,
 * CopyValue or Text. Offsets count from the start of the reader's bytes.
 */
#include "recovery/formats/TiffIfd.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace salvorin::recovery::formats {

std::optional<TiffHeader> ReadTiffHeader(const std::uint8_t* bytes) {
  TiffLayout layout;
  if (Holds(bytes, 0, "II*\0") || Holds(bytes, 0, "MM\0*")) {
    layout = TiffLayout::Tiff;
  } else if (Holds(bytes, 0, "IIRO") || Holds(bytes, 0, "IIRS") || Holds(bytes, 0, "MMOR")) {
    layout = TiffLayout::Orf;
  } else if (Holds(bytes, 0, "IIU\0")) {
    layout = TiffLayout::Rw2;
  } else {
    return std::nullopt;
  }
  const ByteOrder order(bytes[0] == 'I');
  return TiffHeader{order, layout, order.U32(bytes + 4)};
}

std::uint32_t TiffTypeSize(std::uint16_t type) {
  // Indexed by type code: type 5 gives 8 bytes a value, type 14 lies past the table and gives 0.
  static constexpr std::uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < std::size(kSizes) ? kSizes[type] : 0;
}

IfdEntry ReadIfdEntry(const std::uint8_t* bytes, ByteOrder order) {
  IfdEntry entry{order.U16(bytes), order.U16(bytes + 2), order.U32(bytes + 4), {}};
  // Kept as raw bytes, since type and count decide whether they are the value or its offset.
  std::copy_n(bytes + 8, entry.field.size(), entry.field.begin());
  return entry;
}

std::optional<TiffReader> TiffReader::Open(JoinedBytes bytes) {
  std::uint8_t header[kTiffHeaderSize];
  if (!bytes.Copy(0, sizeof header, header)) return std::nullopt;
  const std::optional<TiffHeader> read = ReadTiffHeader(header);
  if (!read) return std::nullopt;
  return TiffReader(bytes, *read);
}

std::optional<Ifd> TiffReader::Directory(std::uint64_t offset) const {
  std::uint8_t count[2];
  // This also turns away 0, the offset that ends a chain of directories.
  if (offset < kTiffHeaderSize || !bytes_.Copy(offset, sizeof count, count)) return std::nullopt;
  Ifd ifd{offset, Order().U16(count), 0, false};
  const std::uint64_t room = bytes_.Size() - offset - 2;
  // A directory cut short is still returned: a count of 10 with room for 4 entries gives 4 at
  // hand.
  ifd.entriesAtHand =
      static_cast<std::uint16_t>(std::min<std::uint64_t>(ifd.count, room / kIfdEntrySize));
  ifd.nextAtHand = bytes_.Holds(offset + IfdSize(ifd.count) - 4, 4);
  return ifd;
}

IfdEntry TiffReader::Entry(const Ifd& ifd, std::size_t index) const {
  std::uint8_t bytes[kIfdEntrySize]{};
  bytes_.Copy(ifd.offset + 2 + kIfdEntrySize * index, kIfdEntrySize, bytes);
  return ReadIfdEntry(bytes, Order());
}

// The first match wins among duplicates, and none may also mean the tag lies in entries not at
// hand.
std::optional<IfdEntry> TiffReader::Find(const Ifd& ifd, std::uint16_t tag) const {
  for (std::size_t i = 0; i < ifd.entriesAtHand; ++i) {
    const IfdEntry entry = Entry(ifd, i);
    if (entry.tag == tag) return entry;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> TiffReader::Next(const Ifd& ifd) const {
  std::uint8_t next[4];
  // The link follows the declared count of entries, not those at hand.
  if (!bytes_.Copy(ifd.offset + IfdSize(ifd.count) - 4, sizeof next, next)) return std::nullopt;
  return Order().U32(next);
}

IfdValue TiffReader::Value(const IfdEntry& entry) const {
  if (entry.InField()) return {};
  const std::uint32_t offset = entry.FieldNumber(Order());
  return {bytes_.Holds(offset, entry.Size()) ? IfdValue::Where::At : IfdValue::Where::Outside,
          offset};
}

bool TiffReader::CopyValue(const IfdEntry& entry, std::size_t length, std::uint8_t* out) const {
  if (length > entry.Size()) return false;
  if (!entry.InField()) return bytes_.Copy(entry.FieldNumber(Order()), length, out);
  std::copy_n(entry.field.begin(), length, out);
  return true;
}

std::optional<std::string> TiffReader::Text(const IfdEntry& entry, std::size_t longest) const {
  const std::size_t length = std::min<std::size_t>(entry.count, longest);
  // Judged by the full count, not the shortened length: a count of 20 with `longest` 4 still lies
  // at the offset.
  const bool inField = entry.count <= entry.field.size();
  const std::uint32_t offset = entry.FieldNumber(Order());
  // Checked before the text is made: a count from a card's bytes may ask for gigabytes.
  if (!inField && !bytes_.Holds(offset, length)) return std::nullopt;
  std::string text(length, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(text.data());
  if (inField) {
    std::copy_n(entry.field.begin(), length, out);
  } else {
    bytes_.Copy(offset, length, out);
  }
  // Without a NUL, find gives npos and the whole text is kept.
  return text.substr(0, text.find('\0'));
}

}  // namespace salvorin::recovery::formats
