/*
 * Folds the probes of the chosen kinds into one set of byte values per offset, for the cheap test,
 * then lets Match run each kind's full test in the order given.
 */
#include "recovery/kinds/KindMatcher.h"

#include <algorithm>

namespace salvorin::recovery {

KindMatcher::KindMatcher(std::vector<const Kind*> kinds) : kinds_(std::move(kinds)) {
  for (const Kind* kind : kinds_)
    for (const ByteProbe probe : kind->Probes()) {
      auto at = std::find_if(probes_.begin(), probes_.end(),
                             [&](const OffsetProbes& p) { return p.offset == probe.offset; });
      // Kinds that probe the same offset share one entry: PNG's 0x89 and GIF's 'G' become two bits
      // at offset 0.
      if (at == probes_.end()) at = probes_.insert(probes_.end(), {probe.offset, {}});
      at->values.set(probe.value);
    }
}

KindMatcher::Hit KindMatcher::Match(const std::uint8_t* sector,
                                    std::span<const std::uint8_t> following) const {
  for (const Kind* kind : kinds_)
    if (const std::string_view extension = kind->Identify(sector, following); !extension.empty())
      return {kind, extension};
  return {};
}

}  // namespace salvorin::recovery
