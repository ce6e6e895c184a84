// The signature tests on any sector and any signature text: the cheap first test never turns
// away a sector that the full test takes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recovery/Signatures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace recovery = salvorin::recovery;
  const std::size_t hexLength = size > 0 ? data[0] % 64 : 0;
  const std::size_t split = std::min(size, 1 + hexLength);
  const recovery::Signature custom = recovery::ParseHexSignature(
      std::string_view(reinterpret_cast<const char*>(data) + std::min<std::size_t>(1, size), split - std::min<std::size_t>(1, size)));
  std::array<std::uint8_t, 512> sector{};
  std::copy_n(data + split, std::min<std::size_t>(512, size - split), sector.begin());
  const recovery::HitKind kind = recovery::ClassifySector(sector.data(), custom);
  if (kind != recovery::HitKind::None &&
      !recovery::CouldStartFile(sector.data(), recovery::CustomFirstByte(custom)))
    __builtin_trap();
  return 0;
}
