// The custom signature on any sector and any signature text: the hex text converts as a plain
// reference converts it, and the cheap first test never turns away a sector that it takes.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "recovery/kinds/Signatures.h"
#include "recovery/kinds/Custom.h"
#include "recovery/kinds/KindMatcher.h"

namespace {

namespace recovery = salvorin::recovery;

// Whole pairs of hex digits, up to the first pair that is not one.
recovery::Signature ReferenceHex(std::string_view hex) {
  recovery::Signature bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    std::uint8_t byte = 0;
    const auto [end, error] = std::from_chars(hex.data() + at, hex.data() + at + 2, byte, 16);
    if (error != std::errc{} || end != hex.data() + at + 2) break;
    bytes.push_back(byte);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using salvorin::fuzz::Require;
  const std::size_t hexLength = size > 0 ? data[0] % 64 : 0;
  const std::size_t split = std::min(size, 1 + hexLength);
  const std::string_view hex(reinterpret_cast<const char*>(data) + std::min<std::size_t>(1, size),
                             split - std::min<std::size_t>(1, size));
  const recovery::Signature custom = recovery::ParseHexSignature(hex);
  Require(custom == ReferenceHex(hex), "hex digits convert pair by pair");

  std::array<std::uint8_t, 512> sector{};
  std::copy_n(data + split, std::min<std::size_t>(512, size - split), sector.begin());
  const recovery::kinds::CustomKind kind(custom, ".xls");
  const recovery::KindMatcher matcher({&kind});
  Require(matcher.Match(sector.data(), {}).kind == nullptr || matcher.CouldStart(sector.data()),
          "the first test lets through every sector that starts a file");
  return 0;
}
