// Bytes that come in two spans, the second following the first, read as one: a sector and the
// bytes after it, or one span alone. Nothing is copied until a field is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace salvorin::recovery::formats {

class JoinedBytes {
 public:
  explicit JoinedBytes(std::span<const std::uint8_t> first,
                       std::span<const std::uint8_t> second = {})
      : first_(first), second_(second) {}

  std::uint64_t Size() const { return first_.size() + second_.size(); }

  // Whether [offset, offset + length) lies within the bytes.
  bool Holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= Size() && length <= Size() - offset;
  }

  // Copies the bytes at [offset, offset + length); false, copying none, when some lie outside.
  bool Copy(std::uint64_t offset, std::size_t length, std::uint8_t* out) const {
    if (!Holds(offset, length)) return false;
    for (std::size_t i = 0; i < length; ++i) out[i] = At(offset + i);
    return true;
  }

  // The bytes at [offset, offset + length) as one span; none when they lie outside or straddle
  // the two spans.
  std::optional<std::span<const std::uint8_t>> Span(std::uint64_t offset,
                                                    std::uint64_t length) const {
    if (!Holds(offset, length)) return std::nullopt;
    if (offset + length <= first_.size())
      return first_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    if (offset >= first_.size())
      return second_.subspan(static_cast<std::size_t>(offset - first_.size()),
                             static_cast<std::size_t>(length));
    return std::nullopt;
  }

 private:
  std::uint8_t At(std::uint64_t offset) const {
    return offset < first_.size() ? first_[static_cast<std::size_t>(offset)]
                                  : second_[static_cast<std::size_t>(offset - first_.size())];
  }

  std::span<const std::uint8_t> first_;
  std::span<const std::uint8_t> second_;
};

}  // namespace salvorin::recovery::formats
