// The unit the scan reads and decides by, and how far past it a kind may look.
#pragma once

#include <cstddef>
#include <cstdint>

namespace salvorin::recovery {

inline constexpr std::int64_t kSectorSize = 512;

// The most bytes after a sector that the scan shows a kind when it asks about that sector: enough
// for a header's directory to name the camera. Fewer are shown only where the source ends (or
// stops reading): the scan waits for bytes not read yet.
inline constexpr std::size_t kLookahead = 64 * 1024;

}  // namespace salvorin::recovery
