// Noise for tests: the same bytes for the same seed on every run and every machine.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace salvorin::testing {

template <typename Bytes = std::string>
Bytes Noise(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count, 0);
  for (auto& byte : bytes) byte = static_cast<typename Bytes::value_type>(random());
  return bytes;
}

}  // namespace salvorin::testing
