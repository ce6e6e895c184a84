// What the fuzz targets share: a property check that stops the run with its name, and the
// input taken apart into the values a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace salvorin::fuzz {

// libFuzzer keeps the input that stopped it; the replay names the property that failed.
inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: this does not hold: %s\n", property);
  std::abort();
}

// Once the bytes run out, numbers read as zeros and texts as empty, so every input means
// something.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  bool Empty() const { return bytes_.empty(); }

  std::uint8_t Byte() {
    if (bytes_.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return byte;
  }

  // The next sizeof(T) bytes, least significant first.
  template <typename T>
  T Number() {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{Byte()} << (8 * i);
    return static_cast<T>(value);
  }

  // 0 to `bound`, from as few bytes as the bound needs.
  std::size_t UpTo(std::size_t bound) {
    std::size_t value = 0;
    for (std::size_t range = bound; range > 0; range >>= 8) value = value << 8 | Byte();
    return bound == 0 ? 0 : value % (bound + 1);
  }

  // A length of up to `maxLength`, then that many bytes.
  std::string Text(std::size_t maxLength) { return Take(UpTo(maxLength)); }

  std::string Take(std::size_t length) {
    const std::string_view taken = bytes_.substr(0, length);
    bytes_.remove_prefix(taken.size());
    return std::string(taken);
  }

  std::string Rest() { return Take(bytes_.size()); }

 private:
  std::string_view bytes_;
};

// The input split at every NUL: the fields of a target that takes texts with no NUL in them.
inline std::vector<std::string> NulSeparated(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      fields.emplace_back();
    else
      fields.back() += static_cast<char>(data[i]);
  }
  return fields;
}

}  // namespace salvorin::fuzz
