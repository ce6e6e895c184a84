// The program's message service as an interface, with the dialog and button kinds it speaks of.
// Callers depend on this alone, so that tests can put a recording service in place of the real one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "dialogs/lZKRInterface.h"

namespace salvorin::dialogs {

// Kinds of message dialog, in the system's ordinal order.
enum class TMsgDlgType : std::uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Kinds of dialog button, in the system's ordinal order.
enum class TMsgDlgBtn : std::uint8_t {
  mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};
inline constexpr int kMsgDlgBtnCount = 12;

// A set of button kinds, 16 bits wide as the system's.
class TMsgDlgButtons {
 public:
  constexpr TMsgDlgButtons() = default;
  constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> kinds) {
    for (TMsgDlgBtn kind : kinds) bits_ |= BitOf(kind);
  }
  constexpr bool Contains(TMsgDlgBtn kind) const { return (bits_ & BitOf(kind)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint16_t Bits() const { return bits_; }
  friend constexpr bool operator==(TMsgDlgButtons, TMsgDlgButtons) = default;

 private:
  static constexpr std::uint16_t BitOf(TMsgDlgBtn kind) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(kind));
  }
  std::uint16_t bits_ = 0;
};

// The system's modal results: the value a dialog closes with.
inline constexpr std::int32_t mrNone = 0;
inline constexpr std::int32_t mrOk = 1;
inline constexpr std::int32_t mrCancel = 2;
inline constexpr std::int32_t mrAbort = 3;
inline constexpr std::int32_t mrRetry = 4;
inline constexpr std::int32_t mrIgnore = 5;
inline constexpr std::int32_t mrYes = 6;
inline constexpr std::int32_t mrNo = 7;
inline constexpr std::int32_t mrClose = 8;
inline constexpr std::int32_t mrAll = 12;
inline constexpr std::int32_t mrNoToAll = 13;
inline constexpr std::int32_t mrYesToAll = 14;

// The system's font character set, one byte; 1 is DEFAULT_CHARSET.
using TFontCharset = std::uint8_t;

// Texts are UTF-8.
class IZKRDlg : public virtual IInterface {
 public:
  static constexpr TGUID IID{0x248B4665, 0xC9C3, 0x4E1D,
                             {0xAF, 0xD1, 0x76, 0xE1, 0xF2, 0xBB, 0x16, 0xF2}};

  virtual TFontCharset GetFontCharset() = 0;
  virtual void SetFontCharset(TFontCharset value) = 0;
  virtual void MessageText(const std::string& sMsg, const std::string& sCaption) = 0;
  // The result of the button that closed the dialog (mrCancel for the close box).
  virtual std::int32_t MessageShowDlgTime(const std::string& sMsg, const std::string& sTitle,
                                          TMsgDlgType tDlgType, TMsgDlgButtons tButtons,
                                          TMsgDlgBtn tDefaultButton, std::int32_t iSeconds,
                                          std::int32_t iHelpCtx) = 0;
  virtual void MessageShowText_Ok(const std::string& sMsg, const std::string& sTitle) = 0;
  virtual void MessageShowText_Error(const std::string& sMsg, const std::string& sTitle) = 0;
  virtual std::int32_t MessageShowDlg_OkCancel(const std::string& sMsg, const std::string& sTitle) = 0;

 protected:
  ~IZKRDlg() = default;
};

}  // namespace salvorin::dialogs
