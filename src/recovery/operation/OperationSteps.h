// The steps both engines take around their work, each written once: the drive chosen, the count
// of unreadable sectors shown as it grows, and the outcome told in its words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "recovery/OperationHost.h"

namespace salvorin::recovery {

// The device of the drive the host's line names, when a drive is chosen; empty otherwise.
std::string ChosenDriveName(OperationHost& host);

// Shows the count of unreadable sectors read as zeros whenever it has grown.
class UnreadableCount {
 public:
  void Show(OperationHost& host, std::int64_t count);

 private:
  std::int64_t shown_ = 0;
};

// The words an outcome is told in, followed by `summary` when there is one: `finished` or
// `cancelled`, or the failure's own. The host shows them as a notice or an error; nothing is
// shown for a refused run. Returns the words shown.
std::string TellOutcome(OperationHost& host, OperationStatus status, std::string_view finished,
                        std::string_view cancelled, const std::string& failure,
                        const std::string& summary);

}  // namespace salvorin::recovery
