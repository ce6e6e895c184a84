// The rescue's settings as a new run starts with them, and the ranges they may take: the window
// and the command line offer the same.
#pragma once

#include <cstdint>
#include <string_view>

namespace salvorin::recovery {

// A budget is counted in units of this many sectors.
inline constexpr std::int32_t kSectorsPerBudgetUnit = 2000;

struct BudgetSetting {
  std::int32_t initial;
  std::int32_t least;
  std::int32_t most;
};
inline constexpr BudgetSetting kJpegBudget{5, 1, 30};
inline constexpr BudgetSetting kAviBudget{100, 1, 1000};
inline constexpr BudgetSetting kCustomBudget{8, 1, 1000};

// The custom signature: an office document's compound-file header.
inline constexpr std::string_view kDefaultSignature = "D0CF11E0A1B11AE1";
inline constexpr std::string_view kDefaultExtension = ".xls";

}  // namespace salvorin::recovery
