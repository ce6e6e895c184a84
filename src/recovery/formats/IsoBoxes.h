// ISO base media boxes, the structure of MP4, MOV and 3GP clips, HEIF and AVIF photos and CR3
// raws: a box's header, the boxes a container holds, and a path of boxes down from it. Every
// read stays within the bytes given and within the box that holds the one read.
//
// The bytes are any type `Bytes` with
//   bool Copy(std::uint64_t offset, std::size_t count, std::uint8_t* out) const;
// which copies `count` bytes from `offset`, or answers false when they are not all there:
// SpanBytes for bytes in memory, or a kind's view of the bytes at hand during a scan.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "recovery/formats/FourCc.h"

namespace salvorin::recovery::formats {

// Bytes in memory, by offset from their first.
class SpanBytes {
 public:
  explicit SpanBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Copy(std::uint64_t offset, std::size_t count, std::uint8_t* out) const;

 private:
  std::span<const std::uint8_t> bytes_;
};

// The fields every box begins with: its size and its type, then a 64-bit size when the 32-bit
// one is 1.
struct BoxHeader {
  static constexpr std::size_t kShortLength = 8;
  static constexpr std::size_t kLongLength = 16;

  std::uint32_t type = 0;
  std::uint64_t size = 0;  // the whole box, header included, as written
  std::uint64_t headerLength = kShortLength;  // kLongLength with a 64-bit size

  // A 32-bit size of 0: the box runs to the end of what holds it (the file, for a top-level box).
  bool RunsToEnd() const { return size == 0 && headerLength == kShortLength; }
  // Whether its size holds at least its header; false for one that runs to the end.
  bool HoldsItsHeader() const { return size >= headerLength; }

  // From the first kShortLength bytes; a 64-bit size is still to be taken when NeedsLongSize.
  static BoxHeader FromFields(const std::uint8_t* fields);
  bool NeedsLongSize() const { return headerLength == kShortLength && size == 1; }
  void TakeLongSize(const std::uint8_t* field);
};

// The header at `offset` of `bytes`; none when they end before it does.
template <typename Bytes>
std::optional<BoxHeader> ReadBoxHeader(const Bytes& bytes, std::uint64_t offset) {
  std::array<std::uint8_t, BoxHeader::kShortLength> fields{};
  if (!bytes.Copy(offset, fields.size(), fields.data())) return std::nullopt;
  BoxHeader header = BoxHeader::FromFields(fields.data());
  if (header.NeedsLongSize()) {
    if (!bytes.Copy(offset + BoxHeader::kShortLength, fields.size(), fields.data()))
      return std::nullopt;
    header.TakeLongSize(fields.data());
  }
  return header;
}

// The bytes a box holds, from its header to its end: the whole file, for the top level.
struct BoxSpan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// A box as it lies within its parent.
struct Box {
  static constexpr std::size_t kUserTypeLength = 16;

  std::uint32_t type = 0;
  std::uint64_t offset = 0;  // of its header
  std::uint64_t end = 0;     // past its last byte: its parent's end when it runs to the end
  std::uint64_t bodyOffset = 0;  // past its header, and past a `uuid` box's own type
  std::array<std::uint8_t, kUserTypeLength> userType{};  // a `uuid` box's own type

  std::uint64_t Size() const { return end - offset; }
  std::uint64_t BodySize() const { return end - bodyOffset; }
  // Its children, for a container.
  BoxSpan Body() const { return {bodyOffset, end}; }
};

enum class BoxFault {
  None,
  CutShort,  // the bytes end before its header does
  TooSmall,  // its size is smaller than its header
  Overruns,  // it runs past its parent's end, or its parent ends within its header
};

struct BoxRead {
  BoxFault fault = BoxFault::None;
  // Whole without a fault. When it Overruns its parent past its header, the part of it within
  // the parent, as a file cut short leaves its last box (a `uuid` box's own type then unread).
  Box box;
};

// Places `header`, read at `offset`, within a parent that ends at `parentEnd`; a `uuid` box's own
// type is read after it.
BoxRead PlaceBox(const BoxHeader& header, std::uint64_t offset, std::uint64_t parentEnd);

// The box at `offset` of a parent that ends at `parentEnd`. Nothing past the parent's end is read.
template <typename Bytes>
BoxRead ReadBox(const Bytes& bytes, std::uint64_t offset, std::uint64_t parentEnd) {
  if (offset > parentEnd || parentEnd - offset < BoxHeader::kShortLength)
    return {BoxFault::Overruns, {}};
  std::array<std::uint8_t, BoxHeader::kShortLength> fields{};
  if (!bytes.Copy(offset, fields.size(), fields.data())) return {BoxFault::CutShort, {}};
  BoxHeader header = BoxHeader::FromFields(fields.data());
  if (header.NeedsLongSize()) {
    if (parentEnd - offset < BoxHeader::kLongLength) return {BoxFault::Overruns, {}};
    if (!bytes.Copy(offset + BoxHeader::kShortLength, fields.size(), fields.data()))
      return {BoxFault::CutShort, {}};
    header.TakeLongSize(fields.data());
  }
  BoxRead read = PlaceBox(header, offset, parentEnd);
  if (read.fault != BoxFault::None || read.box.type != FourCc("uuid")) return read;
  const std::uint64_t userTypeAt = read.box.bodyOffset - Box::kUserTypeLength;
  if (!bytes.Copy(userTypeAt, Box::kUserTypeLength, read.box.userType.data()))
    return {BoxFault::CutShort, {}};
  return read;
}

// The boxes a parent holds, in order, from its body's start. The walk stops at its end, at a box
// that does not read whole, or after `mostBoxes` boxes: a card's bytes may chain tiny boxes
// without end.
template <typename Bytes>
class BoxWalk {
 public:
  BoxWalk(const Bytes& bytes, BoxSpan parent, int mostBoxes)
      : bytes_(bytes), next_(parent.begin), end_(parent.end), left_(mostBoxes) {}

  // The next box; none once the walk has stopped.
  std::optional<Box> Next() {
    if (fault_ != BoxFault::None || next_ >= end_ || left_ <= 0) return std::nullopt;
    --left_;
    const BoxRead read = ReadBox(bytes_, next_, end_);
    fault_ = read.fault;
    if (fault_ != BoxFault::None) return std::nullopt;
    next_ = read.box.end;
    return read.box;
  }

  // Why the walk stopped: None when the boxes filled the parent or the count ran out.
  BoxFault Fault() const { return fault_; }

 private:
  const Bytes& bytes_;
  std::uint64_t next_;
  std::uint64_t end_;
  int left_;
  BoxFault fault_ = BoxFault::None;
};

// More boxes than any file holds in one container.
inline constexpr int kMostChildBoxes = 4096;

// The first box of `type` among the children of `parent`; none when the walk stops before one.
template <typename Bytes>
std::optional<Box> FindChild(const Bytes& bytes, BoxSpan parent, std::uint32_t type) {
  BoxWalk walk(bytes, parent, kMostChildBoxes);
  while (const std::optional<Box> box = walk.Next())
    if (box->type == type) return box;
  return std::nullopt;
}

// The box at the end of `path` (moov, then mvhd), each the first of its type in the one before,
// from the children of `parent`.
template <typename Bytes>
std::optional<Box> FindPath(const Bytes& bytes, BoxSpan parent,
                            std::initializer_list<std::uint32_t> path) {
  std::optional<Box> box;
  for (const std::uint32_t type : path) {
    box = FindChild(bytes, box ? box->Body() : parent, type);
    if (!box) return std::nullopt;
  }
  return box;
}

}  // namespace salvorin::recovery::formats
