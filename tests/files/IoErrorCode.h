// The code of the I/O error an operation raises, 0 when it raises none.
#pragma once

#include <cstdint>
#include <functional>

#include "files/lZKRFiles.h"

namespace salvorin::files {

inline std::uint32_t CodeOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const EInOutError& error) {
    return error.ErrorCode();
  }
  return 0;
}

}  // namespace salvorin::files
