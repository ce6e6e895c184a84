// Tells which chosen kind, if any, a sector begins, cheaply for the sectors that begin none.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "recovery/kinds/Kind.h"

namespace salvorin::recovery {

class KindMatcher {
 public:
  // `kinds` in the order they are tried.
  explicit KindMatcher(std::vector<const Kind*> kinds);

  // The cheap first test: whether any chosen kind's probe matches. Kept small: it runs for every
  // sector of the source.
  bool CouldStart(const std::uint8_t* sector) const {
    for (const OffsetProbes& probes : probes_)
      if (probes.values[sector[probes.offset]]) return true;
    return false;
  }

  struct Hit {
    const Kind* kind = nullptr;  // null: the sector begins no file
    std::string_view extension;
  };
  // The first kind that accepts the sector, with the extension it chose.
  Hit Match(const std::uint8_t* sector, std::span<const std::uint8_t> following) const;

 private:
  // The byte values that some kind expects at one offset.
  struct OffsetProbes {
    std::uint16_t offset;
    std::bitset<256> values;
  };

  std::vector<const Kind*> kinds_;
  std::vector<OffsetProbes> probes_;
};

}  // namespace salvorin::recovery
