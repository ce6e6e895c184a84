// How the operations show numbers: the percentage of a source read and the grouped byte counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace salvorin::recovery {

// done / total * 100 in extended precision, rounded to nearest with halves to even, not clamped:
// above 100 when done passes total, negative when total is. A total of 0 gives 0.
std::int64_t CalcPercent(std::int64_t done, std::int64_t total);

// The format "#,###": digits grouped in threes by the given separator, no decimals; 0 gives "".
std::string FormatNumber(std::int64_t value, std::string_view thousandsSeparator);

}  // namespace salvorin::recovery
