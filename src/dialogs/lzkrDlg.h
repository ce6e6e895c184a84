// The program's message service: modal message dialogs with an optional count-down, a plain
// message window and the login dialog, and the one instance the program uses, GlobalDlg.
//
// A QApplication must exist before any dialog is shown. The service builds each form anew at each
// call and destroys it before returning, so the service itself may be created before it.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/IDlg.h"
#include "dialogs/lZKRInterface.h"

namespace salvorin::dialogs {

class TZKRDlg : public TInterfaceObjectZKR, public IZKRDlg {
 public:
  TZKRDlg();

  TFontCharset GetFontCharset() override { return F_FontCharset; }
  void SetFontCharset(TFontCharset value) override { F_FontCharset = value; }

  void MessageText(const std::string& sMsg, const std::string& sCaption) override;
  std::int32_t MessageShowDlgTime(const std::string& sMsg, const std::string& sTitle,
                                  TMsgDlgType tDlgType, TMsgDlgButtons tButtons,
                                  TMsgDlgBtn tDefaultButton, std::int32_t iSeconds,
                                  std::int32_t iHelpCtx) override;
  void MessageShowText_Ok(const std::string& sMsg, const std::string& sTitle) override;
  void MessageShowText_Error(const std::string& sMsg, const std::string& sTitle) override;
  std::int32_t MessageShowDlg_OkCancel(const std::string& sMsg, const std::string& sTitle) override;
  std::int32_t MessageShowDlg_AllOkCancel(const std::string& sMsg, const std::string& sTitle);

  // Asks for a login name and a password. True when the user answers "OK" (or Enter); only then
  // do sLogin and sPassword receive what was typed.
  bool DlgPassword(std::string& sLogin, std::string& sPassword, const std::string& sMsg,
                   const std::string& sTitle, const std::string& sNameLogin,
                   const std::string& sNamePassword, const std::string& sBtnOk,
                   const std::string& sBtnCancel);

 protected:
  void* FindInterface(const TGUID& iid) override;

 private:
  // Kept for the interface; Qt's fonts are Unicode and take no character set.
  TFontCharset F_FontCharset;
};

// The service the program shows its messages through: the one created by lzkrDlg_Initialization,
// or the one a ScopedGlobalDlg has put in its place.
IZKRDlg& GlobalDlg();

// The unit's start-up and shut-down steps, which the program's main runs in its defined order.
void lzkrDlg_Initialization();
void lzkrDlg_Finalization();

// Puts another service in place of GlobalDlg for its own lifetime (tests record messages so).
class ScopedGlobalDlg {
 public:
  explicit ScopedGlobalDlg(IZKRDlg& replacement);
  ~ScopedGlobalDlg();
  ScopedGlobalDlg(const ScopedGlobalDlg&) = delete;
  ScopedGlobalDlg& operator=(const ScopedGlobalDlg&) = delete;

 private:
  IZKRDlg* F_Previous;
};

}  // namespace salvorin::dialogs
