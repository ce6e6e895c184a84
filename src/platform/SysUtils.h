// The run-time library's records and errors that the file library hands to its callers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/Platform.h"

namespace salvorin::platform {

// A value that does not make a date or a time.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry of a file search.
struct TSearchRec {
  std::int32_t Time = 0;  // DOS date-time of the last write, local time
  std::int64_t Size = 0;
  std::int32_t Attr = 0;
  std::string Name;  // without its folder
  Handle FindHandle = kInvalidHandle;
  platform::FindData FindData;
};

}  // namespace salvorin::platform
