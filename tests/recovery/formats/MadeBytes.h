// Structures of outside formats made by hand in the formats' tests: fields and the pieces they
// are joined from.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace salvorin::testing {

using Bytes = std::vector<std::uint8_t>;

// `value` in `bytes` bytes, most significant first.
inline Bytes BigEndian(std::uint64_t value, int bytes) {
  Bytes field;
  for (int i = bytes - 1; i >= 0; --i) field.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return field;
}

inline Bytes Joined(std::initializer_list<Bytes> pieces) {
  Bytes all;
  for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

}  // namespace salvorin::testing
