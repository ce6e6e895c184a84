#include "recovery/text/NumberFormat.h"

#include <cfenv>
#include <cmath>

namespace salvorin::recovery {

std::int64_t CalcPercent(std::int64_t done, std::int64_t total) {
  if (total == 0) return 0;
  const long double percent =
      static_cast<long double>(done) / static_cast<long double>(total) * 100.0L;
  // llrintl rounds in the current mode, which is to nearest with ties to even unless changed.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long long rounded = std::llrint(percent);
  std::fesetround(mode);
  return rounded;
}

std::string FormatNumber(std::int64_t value, std::string_view thousandsSeparator) {
  if (value == 0) return {};
  const bool negative = value < 0;
  // Magnitude as unsigned so that the most negative value has no overflow.
  std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += thousandsSeparator;
    grouped += digits[i];
  }
  return negative ? "-" + grouped : grouped;
}

}  // namespace salvorin::recovery
