/*
 * Compares a sector's first bytes with the whole signature, whose first byte alone serves as the
 * probe.
 */
#include "recovery/kinds/Custom.h"

#include <cstring>

namespace salvorin::recovery::kinds {

bool CustomKind::Matches() const {
  return !signature_.empty() && signature_.size() <= static_cast<std::size_t>(kSectorSize);
}

std::vector<ByteProbe> CustomKind::Probes() const {
  // An empty signature has no first byte to index.
  if (!Matches()) return {};
  return {{0, signature_[0]}};
}

std::string_view CustomKind::Identify(const std::uint8_t* sector,
                                      std::span<const std::uint8_t>) const {
  // Checking Matches() first keeps memcmp within the sector.
  if (!Matches() || std::memcmp(sector, signature_.data(), signature_.size()) != 0) return {};
  return Name();
}

}  // namespace salvorin::recovery::kinds
