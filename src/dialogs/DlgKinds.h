// What each dialog kind and button kind of the message service looks like and answers, and the
// rules that pick the default and the cancel button of a set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "dialogs/IDlg.h"

namespace salvorin::dialogs {

struct ButtonKindInfo {
  const char* caption;
  const char* controlName;
  std::int32_t result;        // 0 leaves the dialog open
  const char* glyphResource;  // two 16×16 images side by side: normal and disabled
};

const ButtonKindInfo& InfoOf(TMsgDlgBtn kind);

// The title a dialog of this kind takes when the caller gives none (empty for mtCustom, which
// takes the application's title).
const char* DefaultTitleOf(TMsgDlgType kind);

// Left to right, as the buttons are laid out.
inline constexpr std::array<TMsgDlgBtn, kMsgDlgBtnCount> kButtonLayoutOrder{
    TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry,   TMsgDlgBtn::mbIgnore,  TMsgDlgBtn::mbAll,
    TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbHelp, TMsgDlgBtn::mbYes,
    TMsgDlgBtn::mbNo,    TMsgDlgBtn::mbOK,      TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbClose};

// `wanted` when the set has it; else OK, Yes or Retry as the set has them; else the set's first
// kind in ordinal order. The set must not be empty.
TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons buttons, TMsgDlgBtn wanted);

// Cancel, else No, else OK; none when the set has none of them.
std::optional<TMsgDlgBtn> CancelButtonOf(TMsgDlgButtons buttons);

// a × b ÷ c rounded half away from zero, as the system's MulDiv; -1 when c is 0 or the result
// does not fit 32 bits.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

}  // namespace salvorin::dialogs
