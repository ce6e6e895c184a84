// A map file as another program, an earlier run or a damaged disk left it: parsing never fails
// but with a message, and a map read back from its own text is the same map.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recovery/reading/RescueMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using salvorin::recovery::RescueMap;
  const auto map = RescueMap::Parse(std::string(reinterpret_cast<const char*>(data), size));
  if (map.Failed()) {
    if (map.Why().Text().empty()) __builtin_trap();
    return 0;
  }
  const auto again = RescueMap::Parse(map.Value().Text(0, salvorin::recovery::BlockStatus::NonTried));
  if (again.Failed() || again.Value().Blocks() != map.Value().Blocks()) __builtin_trap();
  return 0;
}
