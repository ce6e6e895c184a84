/*
 * Shows modal messages and a login prompt, building its form on the stack for each call. The
 * fixed-purpose message methods all pass through MessageShowDlgTime, which hands its arguments to
 * a TimedMessageForm and returns the result of ShowModal. A file-level pointer selects the service
 * that GlobalDlg gives out: initialization sets it, finalization clears it, and a ScopedGlobalDlg
 * redirects it for a while. GlobalDlg dereferences that pointer unchecked, so one of these must
 * have set it first.
 */
#include "dialogs/lzkrDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <memory>

#include "dialogs/DlgLook.h"
#include "dialogs/PlainMessageForm.h"
#include "dialogs/RzBitBtn.h"
#include "dialogs/TimedMessageForm.h"
#include "dialogs/fLoginForDlg.h"

namespace salvorin::dialogs {

namespace {

constexpr TFontCharset kDefaultCharset = 1;

std::unique_ptr<TZKRDlg> g_ownDlg;
// Borrowed, unlike g_ownDlg: it may point at a replacement that belongs to whoever made the
// ScopedGlobalDlg.
IZKRDlg* g_globalDlg = nullptr;

// Strings cross this interface as UTF-8, which fromStdString decodes; DlgPassword encodes the
// typed text back the same way.
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

TZKRDlg::TZKRDlg() : F_FontCharset(kDefaultCharset) {}

void* TZKRDlg::FindInterface(const TGUID& iid) {
  // The cast selects the IZKRDlg base, whose address can differ from that of the whole object, so
  // the caller must turn the void pointer back into an IZKRDlg pointer and nothing else.
  if (iid == IZKRDlg::IID) return static_cast<IZKRDlg*>(this);
  return TInterfaceObjectZKR::FindInterface(iid);
}

// The program has no help file, so the help context has nothing to be looked up in.
std::int32_t TZKRDlg::MessageShowDlgTime(const std::string& sMsg, const std::string& sTitle,
                                         TMsgDlgType tDlgType, TMsgDlgButtons tButtons,
                                         TMsgDlgBtn tDefaultButton, std::int32_t iSeconds,
                                         [[maybe_unused]] std::int32_t iHelpCtx) {
  TimedMessageForm form({Q(sMsg), Q(sTitle), tDlgType, tButtons, tDefaultButton, iSeconds});
  return form.ShowModal();
}

void TZKRDlg::MessageShowText_Ok(const std::string& sMsg, const std::string& sTitle) {
  MessageShowDlgTime(sMsg, sTitle, TMsgDlgType::mtInformation, {}, TMsgDlgBtn::mbYes, 0, 0);
}

void TZKRDlg::MessageShowText_Error(const std::string& sMsg, const std::string& sTitle) {
  MessageShowDlgTime(sMsg, sTitle, TMsgDlgType::mtError, {}, TMsgDlgBtn::mbYes, 0, 0);
}

std::int32_t TZKRDlg::MessageShowDlg_OkCancel(const std::string& sMsg, const std::string& sTitle) {
  return MessageShowDlgTime(sMsg, sTitle, TMsgDlgType::mtConfirmation,
                            {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, TMsgDlgBtn::mbCancel, 0, 0);
}

std::int32_t TZKRDlg::MessageShowDlg_AllOkCancel(const std::string& sMsg,
                                                 const std::string& sTitle) {
  // Three answers are possible here, so a caller has to tell "yes to all" from a plain OK instead
  // of testing only for Cancel.
  return MessageShowDlgTime(sMsg, sTitle, TMsgDlgType::mtConfirmation,
                            {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbYesToAll},
                            TMsgDlgBtn::mbCancel, 0, 0);
}

void TZKRDlg::MessageText(const std::string& sMsg, const std::string& sCaption) {
  PlainMessageForm form(Q(sMsg), Q(sCaption));
  form.exec();
}

// The values sLogin and sPassword hold on entry are not shown in the edit fields; both serve as
// output only.
bool TZKRDlg::DlgPassword(std::string& sLogin, std::string& sPassword, const std::string& sMsg,
                          const std::string& sTitle, const std::string& sNameLogin,
                          const std::string& sNamePassword, const std::string& sBtnOk,
                          const std::string& sBtnCancel) {
  TfrmLoginForDLG form;
  ApplyServiceLook(form);
  form.lbl_Caption->setText(Q(sMsg));
  form.setWindowTitle(Q(sTitle));
  form.lbl_Login->setText(Q(sNameLogin));
  form.lbl_Login->adjustSize();
  form.lbl_Passw->setText(Q(sNamePassword));
  form.lbl_Passw->adjustSize();
  form.btnOk->setText(Q(sBtnOk));
  form.btnCancel->setText(Q(sBtnCancel));
  if (form.exec() != mrOk) return false;
  sLogin = form.edt_Login->text().toStdString();
  sPassword = form.edt_Pass->text().toStdString();
  return true;
}

IZKRDlg& GlobalDlg() { return *g_globalDlg; }

void lzkrDlg_Initialization() {
  g_ownDlg = std::make_unique<TZKRDlg>();
  g_globalDlg = g_ownDlg.get();
}

void lzkrDlg_Finalization() {
  // Cleared before the service is destroyed, so that the pointer does not dangle in between.
  g_globalDlg = nullptr;
  g_ownDlg.reset();
}

ScopedGlobalDlg::ScopedGlobalDlg(IZKRDlg& replacement) : F_Previous(g_globalDlg) {
  g_globalDlg = &replacement;
}

// Puts back the pointer seen at construction, so nested replacements must end in reverse order,
// and all of them before lzkrDlg_Finalization destroys the program's own service.
ScopedGlobalDlg::~ScopedGlobalDlg() { g_globalDlg = F_Previous; }

}  // namespace salvorin::dialogs
