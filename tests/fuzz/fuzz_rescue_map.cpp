// A map file as another program, an earlier run or a damaged disk left it: parsing never fails
// but with a message, and a map read back from its own text is the same map.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recovery/reading/RescueMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using salvorin::recovery::RescueMap;
  std::string error;
  const auto map = RescueMap::Parse(std::string(reinterpret_cast<const char*>(data), size), error);
  if (!map) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  const auto again = RescueMap::Parse(map->Text(0, salvorin::recovery::BlockStatus::NonTried), error);
  if (!again || again->Blocks() != map->Blocks()) __builtin_trap();
  return 0;
}
