/*
 * Bounds and places boxes by offsets read from untrusted fields, comparing by subtraction so that
 * a huge size cannot wrap past a check.
 */
#include "recovery/formats/IsoBoxes.h"

#include <algorithm>

#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::formats {

bool SpanBytes::Copy(std::uint64_t offset, std::size_t count, std::uint8_t* out) const {
  if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, out);
  return true;
}

BoxHeader BoxHeader::FromFields(const std::uint8_t* fields) {
  return {BigEndian32(fields + 4), BigEndian32(fields), kShortLength};
}

// A 64-bit size of 0 does not run to the end: with the long header length, PlaceBox finds it
// TooSmall.
void BoxHeader::TakeLongSize(const std::uint8_t* field) {
  size = BigEndian64(field);
  headerLength = kLongLength;
}

BoxRead PlaceBox(const BoxHeader& header, std::uint64_t offset, std::uint64_t parentEnd) {
  if (offset > parentEnd || parentEnd - offset < header.headerLength)
    return {BoxFault::Overruns, {}};
  const std::uint64_t room = parentEnd - offset;
  const std::uint64_t size = header.RunsToEnd() ? room : header.size;
  if (size < header.headerLength) return {BoxFault::TooSmall, {}};
  Box box;
  box.type = header.type;
  box.offset = offset;
  // At offset 100 in a parent ending at 150, a size of 80 gives an end of 150 and Overruns.
  box.end = offset + std::min(size, room);
  box.bodyOffset = offset + header.headerLength;
  if (size > room) return {BoxFault::Overruns, box};
  if (box.type == FourCc("uuid")) {
    // A `uuid` box of size 20 has 12 bytes after its short header, too few for its type.
    if (box.BodySize() < Box::kUserTypeLength) return {BoxFault::TooSmall, {}};
    box.bodyOffset += Box::kUserTypeLength;
  }
  return {BoxFault::None, box};
}

}  // namespace salvorin::recovery::formats
