// What a kind reads of the bytes at hand after a sector, in Identify and in its end finder.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "recovery/kinds/Kind.h"

namespace salvorin::recovery::kinds {

// The bytes after a sector that Identify looks at: no more than the scan ever shows with it, so
// that the answer is the same however many more are at hand. Fewer are at hand only where the
// source ends.
inline std::span<const std::uint8_t> InSight(std::span<const std::uint8_t> following) {
  return following.first(std::min(following.size(), kLookahead));
}

// What an end finder can read during one Feed, by offset from the file's first byte: the last few
// bytes of the Feeds before, the bytes fed now, and those that follow them as far as they are at
// hand. A header cut by the end of what was at hand is so read whole at the next Feed.
class BytesAtHand {
 public:
  // The bytes of earlier Feeds kept: as many as the longest header a finder waits for.
  static constexpr std::size_t kKept = 16;

  // `roomOnSource` as the kind was given it: the bytes left on the source from the file's first,
  // -1 when unknown.
  explicit BytesAtHand(std::int64_t roomOnSource) : room_(roomOnSource) {}

  // Starts a Feed of `bytes`, the file's next ones.
  void Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> following) {
    start_ += bytes_.size();
    before_ = after_;
    const auto fromBytes = static_cast<std::ptrdiff_t>(std::min(bytes.size(), kKept));
    std::shift_left(after_.begin(), after_.end(), fromBytes);
    std::copy(bytes.end() - fromBytes, bytes.end(), after_.end() - fromBytes);
    bytes_ = bytes;
    following_ = following;
  }

  // Where the bytes fed now begin and end in the file.
  std::uint64_t Start() const { return start_; }
  std::uint64_t End() const { return start_ + bytes_.size(); }

  // Copies the file's `count` bytes from `offset`; false when some are not at hand.
  bool Copy(std::uint64_t offset, std::size_t count, std::uint8_t* out) const {
    const std::uint64_t keptFrom = start_ - std::min<std::uint64_t>(start_, kKept);
    if (offset < keptFrom || offset + count > End() + following_.size()) return false;
    for (std::size_t i = 0; i < count; ++i) out[i] = At(offset + i);
    return true;
  }

  // Whether the source ends at `offset` or before it.
  bool SourceEndsBy(std::uint64_t offset) const {
    return room_ >= 0 && offset >= static_cast<std::uint64_t>(room_);
  }

  // Whether bytes not at hand now never will be: those at hand reach the source's end.
  bool SourceEndInSight() const { return SourceEndsBy(End() + following_.size()); }

  // The bytes fed now that a file ending at `end` takes. A decision that waited for bytes not at
  // hand ends the file at its start, or, when bytes past `end` were fed before it could be made,
  // with those.
  std::size_t UsedUpTo(std::uint64_t end) const {
    return end > start_ ? static_cast<std::size_t>(end - start_) : 0;
  }

 private:
  std::uint8_t At(std::uint64_t offset) const {
    if (offset < start_) return before_[kKept - static_cast<std::size_t>(start_ - offset)];
    if (offset < End()) return bytes_[static_cast<std::size_t>(offset - start_)];
    return following_[static_cast<std::size_t>(offset - End())];
  }

  std::int64_t room_;
  std::uint64_t start_ = 0;
  std::span<const std::uint8_t> bytes_;
  std::span<const std::uint8_t> following_;
  // The last kKept bytes before the bytes fed now, and those before the next Feed's.
  std::array<std::uint8_t, kKept> before_{};
  std::array<std::uint8_t, kKept> after_{};
};

}  // namespace salvorin::recovery::kinds
