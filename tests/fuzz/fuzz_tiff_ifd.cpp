// The reader of TIFF directories on bytes off a damaged card: it walks the chain and the
// directories the entries point to, reads nothing outside the bytes given (the two spans are
// separate allocations, so a read past either is seen), says of every entry whether its value
// lies within them, and reads the same through a split as through one span.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "recovery/formats/TiffIfd.h"

namespace {

using salvorin::fuzz::Require;
using namespace salvorin::recovery::formats;

// What the walk saw, to compare a split with one span.
std::string Seen(const TiffReader& tiff) {
  const std::uint64_t size = tiff.Bytes().Size();
  std::string seen;
  IfdVisits visits;
  std::vector<std::uint64_t> ahead{tiff.Header().firstIfd};
  std::size_t read = 0;
  while (!ahead.empty()) {
    const std::uint64_t offset = ahead.back();
    ahead.pop_back();
    if (offset == 0 || visits.Note(offset) != IfdVisits::Visit::First) continue;
    const auto ifd = tiff.Directory(offset);
    if (!ifd) {
      Require(offset < kTiffHeaderSize || offset + 2 > size, "a directory within the bytes is read");
      continue;
    }
    Require(++read <= kMostIfds, "the walk's guard bounds it");
    Require(ifd->offset >= kTiffHeaderSize && ifd->offset + 2 <= size, "its count is within");
    Require(ifd->entriesAtHand <= ifd->count, "no more entries than it says");
    Require(ifd->offset + 2 + kIfdEntrySize * ifd->entriesAtHand <= size, "entries within");
    Require(ifd->entriesAtHand == ifd->count ||
                ifd->offset + 2 + kIfdEntrySize * (ifd->entriesAtHand + 1) > size,
            "every entry within is at hand");
    Require(ifd->nextAtHand == (ifd->offset + IfdSize(ifd->count) <= size),
            "the next offset is at hand exactly when it is within");
    seen += "D" + std::to_string(offset) + ":" + std::to_string(ifd->entriesAtHand) + " ";
    for (std::size_t i = 0; i < ifd->entriesAtHand && i < kMostIfdEntries; ++i) {
      const IfdEntry entry = tiff.Entry(*ifd, i);
      const IfdValue value = tiff.Value(entry);
      Require((value.where == IfdValue::Where::InField) == entry.InField(), "in the field or not");
      if (value.where != IfdValue::Where::InField)
        Require((value.where == IfdValue::Where::At) ==
                    (value.offset + entry.Size() <= size),
                "a value at an offset is within the bytes or said to be outside");
      std::uint8_t bytes[8];
      const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(8, entry.Size()));
      Require(tiff.CopyValue(entry, length, bytes) || value.where == IfdValue::Where::Outside,
              "a value within is read");
      const auto text = tiff.Text(entry, 40);
      Require(!text || text->size() <= 40, "a text no longer than asked");
      seen += std::to_string(entry.tag) + (text ? "=" + *text : "!") + " ";
      if (entry.tag == tiff_tag::kExifIfd || entry.tag == tiff_tag::kGpsIfd ||
          entry.tag == tiff_tag::kInteropIfd || entry.tag == tiff_tag::kSubIfds)
        ahead.push_back(entry.FieldNumber(tiff.Order()));
    }
    if (const auto next = tiff.Next(*ifd)) ahead.push_back(*next);
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> whole(data, size);
  const auto tiff = TiffReader::Open(JoinedBytes(whole));
  Require(!tiff || size >= kTiffHeaderSize, "a header needs its 8 bytes");
  if (!tiff) return 0;
  const std::string seen = Seen(*tiff);

  // Split where the input's size says, as a sector and the bytes after it are.
  const std::size_t split = std::size_t{data[size - 1]} * 4 % (size + 1);
  const std::vector<std::uint8_t> first(whole.begin(), whole.begin() + split);
  const std::vector<std::uint8_t> second(whole.begin() + split, whole.end());
  const auto joined = TiffReader::Open(JoinedBytes(first, second));
  Require(joined && Seen(*joined) == seen, "two spans read as one");
  return 0;
}
