/*
 * Holds the fixed facts about message dialog buttons and titles, and chooses the buttons that act
 * as default and as cancel. The tables are indexed by enum ordinal, so their rows must keep the
 * order of the enums. The two choosers try a fixed order of preference against the set of buttons
 * shown. MulDiv stands apart as integer scaling with rounding.
 */
#include "dialogs/DlgKinds.h"

#include <limits>

namespace salvorin::dialogs {

namespace {

// Indexed by TMsgDlgBtn's ordinal.
constexpr std::array<ButtonKindInfo, kMsgDlgBtnCount> kButtonKinds{{
    {"Yes", "Yes", mrYes, "DLG_OK"},
    {"No", "No", mrNo, "DLG_NO"},
    {"OK", "OK", mrOk, "DLG_OK"},
    {"Cancel", "Cancel", mrCancel, "DLG_CANCEL"},
    {"Abort", "Abort", mrAbort, "DLG_ABORT"},
    {"Retry", "Retry", mrRetry, "DLG_RETRY"},
    {"Ignore", "Ignore", mrIgnore, "DLG_IGNORE"},
    {"All", "All", mrAll, "DLG_YESTOALL"},
    {"NoToAll", "NoToAll", mrNoToAll, "DLG_NOTOALL"},
    {"YesToAll", "YesToAll", mrYesToAll, "DLG_YESTOALL"},
    {"Help", "Help", mrNone, "DLG_HELP"},
    {"Close", "Close", mrClose, "DLG_CLOSE"},
}};

// Indexed by TMsgDlgType's ordinal.
constexpr std::array<const char*, 5> kDefaultTitles{"Warning", "Error", "Information", "Confirmation",
                                                    ""};

}  // namespace

const ButtonKindInfo& InfoOf(TMsgDlgBtn kind) { return kButtonKinds[static_cast<int>(kind)]; }

const char* DefaultTitleOf(TMsgDlgType kind) { return kDefaultTitles[static_cast<int>(kind)]; }

TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons buttons, TMsgDlgBtn wanted) {
  if (buttons.Contains(wanted)) return wanted;
  // Abort and Ignore with OK wanted match none of these, so the loop below picks Abort, the lower
  // ordinal.
  for (TMsgDlgBtn fallback : {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbYes, TMsgDlgBtn::mbRetry}) {
    if (buttons.Contains(fallback)) return fallback;
  }
  for (int ordinal = 0; ordinal < kMsgDlgBtnCount; ++ordinal) {
    const auto kind = static_cast<TMsgDlgBtn>(ordinal);
    if (buttons.Contains(kind)) return kind;
  }
  // Reached only when the set holds no button.
  return TMsgDlgBtn::mbOK;
}

std::optional<TMsgDlgBtn> CancelButtonOf(TMsgDlgButtons buttons) {
  for (TMsgDlgBtn kind : {TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbOK}) {
    if (buttons.Contains(kind)) return kind;
  }
  // Abort, Retry and Ignore together, for example, have no cancel button.
  return std::nullopt;
}

// Rounds halves away from zero: 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives -3. A result of -1
// can also mean a zero divisor or overflow.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t absProduct = product < 0 ? -product : product;
  // Widened before negating, as the lowest 32-bit value has no positive counterpart.
  const std::int64_t absDivisor = c < 0 ? -static_cast<std::int64_t>(c) : c;
  const std::int64_t rounded = (absProduct + absDivisor / 2) / absDivisor;
  const std::int64_t result = ((product < 0) != (c < 0)) ? -rounded : rounded;
  if (result > std::numeric_limits<std::int32_t>::max() ||
      result < std::numeric_limits<std::int32_t>::min()) {
    return -1;
  }
  return static_cast<std::int32_t>(result);
}

}  // namespace salvorin::dialogs

