// Disk-to-file imaging: copies a whole physical drive or volume, from its first byte, into one raw
// image file, in chunks of 5,120,000 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "recovery/ImageHost.h"
#include "recovery/reading/TrackedSource.h"

namespace salvorin::recovery {

struct ImageOutcome {
  OperationStatus status = OperationStatus::Refused;
  std::string message;  // what the host was shown
  std::int64_t bytesCopied = 0;
  UnreadableSectors unreadable;  // read as zeros, when the host asked to go on past them
};

// Runs one copy with the host's controls, reports the outcome through the host and returns it.
ImageOutcome RunDiskImaging(ImageHost& host);

}  // namespace salvorin::recovery
