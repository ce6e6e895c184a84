// When a photo or a clip was made, as the file itself records it: a file the card's directories
// no longer name still keeps its day. Bytes from a card are read within their bounds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "recovery/volumes/DirectoryEntry.h"

namespace salvorin::recovery::names {

using volumes::EntryTime;

// How many of a photo's first bytes hold its Exif record: APP1 comes first and is at most 64 KiB.
constexpr std::size_t kPhotoHeadBytes = 64 * 1024 + 64;

// A JPEG's Exif DateTimeOriginal, with its OffsetTimeOriginal where the camera wrote one; none
// when the head holds no such date or a date that is none (blank, zeros, out of range).
std::optional<EntryTime> PhotoTakenAt(std::span<const std::uint8_t> head);

// Reads up to `into.size()` bytes at `offset` of a file; the count read.
using ReadAt = std::function<std::size_t(std::int64_t offset, std::span<std::uint8_t> into)>;

// An MP4 or QuickTime clip's creation time from its movie header (moov/mvhd), in UTC; none when
// it has none or it is zero. The top-level boxes of `size` bytes are walked, since a camera may
// write moov after the media data.
std::optional<EntryTime> ClipMadeAt(const ReadAt& read, std::int64_t size);

}  // namespace salvorin::recovery::names
