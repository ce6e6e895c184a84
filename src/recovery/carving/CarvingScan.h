// The carving scan: reads a source in 512-byte sectors and copies every sector that begins a file
// of a chosen kind (recovery/kinds/) or the user's signature, with a bounded run of the sectors
// after it, into the next numbered file of the output folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "recovery/ScanHost.h"
#include "recovery/reading/TrackedSource.h"

namespace salvorin::recovery {

struct ScanOutcome {
  using Status = OperationStatus;
  Status status = Status::Refused;
  std::string message;  // what the host was shown
  std::map<std::string, std::int32_t, std::less<>> filesStarted;  // by kind name ("jpeg", "custom")
  std::int64_t bytesRead = 0;
  UnreadableSectors unreadable;  // read as zeros, when the host asked to go on past them

  std::int32_t Started(std::string_view kind) const {
    const auto found = filesStarted.find(kind);
    return found == filesStarted.end() ? 0 : found->second;
  }
};

// Runs one scan with the host's controls, reports the outcome through the host's message service
// and returns it.
ScanOutcome RunCarvingScan(ScanHost& host);

}  // namespace salvorin::recovery
