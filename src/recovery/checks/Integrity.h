// What the check of a rescued file found.
#pragma once

namespace salvorin::recovery {

enum class Integrity {
  Whole,       // opens as its kind and decodes to its end without a fault
  Damaged,     // opens, but part of it is missing or wrong
  Unreadable,  // does not open as its kind at all
  Unchecked,   // this build has no decoder for its kind, or its check ran past its budget
};

}  // namespace salvorin::recovery
