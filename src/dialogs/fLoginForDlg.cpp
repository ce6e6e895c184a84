/*
 * Builds a fixed-size login form at its designed pixel positions and leaves the two strings in
 * public edits for the caller to read. It does not check them itself; the modal result tells
 * whether OK or Cancel closed the form. Most controls are registered with F_Anchors, which is
 * given the new client size on every resize.
 */
#include "dialogs/fLoginForDlg.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>

#include "dialogs/DlgLook.h"
#include "dialogs/IDlg.h"
#include "dialogs/RzBitBtn.h"

namespace salvorin::dialogs {

namespace {

// The positions in the Create methods are reckoned within this client area, so a change here calls
// for a look at them as well.
constexpr QSize kDesignedClient(235, 157);

// The designed font of the form and, larger, of its caption label; the family is the desktop's,
// as for the service font.
QFont DesignedFont(int pixelHeight) {
  QFont font(QApplication::font().family());
  font.setPixelSize(pixelHeight);
  font.setBold(true);
  return font;
}

// Labels made here are not registered with F_Anchors, so they keep their place and size when the
// form is resized.
QLabel* NewAutoSizedLabel(QWidget* parent, const char* name, const QString& text, QPoint at) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(at);
  label->adjustSize();
  return label;
}

}  // namespace

TfrmLoginForDLG::TfrmLoginForDLG() : F_Anchors(kDesignedClient) {
  setObjectName("frmLoginForDLG");
  setWindowTitle(QString::fromUtf8("Ограничение доступа"));
  // Has to precede CreateLabels: the labels inherit the font, and adjustSize measures their text
  // with it.
  setFont(DesignedFont(11));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  CreateLabels();
  CreateEdits();
  CreateButtons();
  setFixedSize(kDesignedClient);
}

void TfrmLoginForDLG::CreateLabels() {
  lbl_Caption = new QLabel(QString::fromUtf8("Введите пароль"), this);
  lbl_Caption->setObjectName("lbl_Caption");
  lbl_Caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lbl_Caption->setFont(DesignedFont(13));
  F_Anchors.Add(lbl_Caption, {3, 4, 230, 20}, Anchor::Left | Anchor::Top | Anchor::Right);

  img_1 = new QLabel(this);
  img_1->setObjectName("img_1");
  // The strip holds a single image, so there is no disabled picture. LoadGlyph throws when it is
  // missing, which ends the constructor.
  img_1->setPixmap(LoadGlyph("LOGIN_KEY", 1).pixmap(32, 32));
  img_1->setAttribute(Qt::WA_TranslucentBackground);
  F_Anchors.Add(img_1, {202, 3, 32, 32}, Anchor::Top | Anchor::Right);

  lbl_Login = NewAutoSizedLabel(this, "lbl_Login", "Login", {7, 24});
  lbl_Passw = NewAutoSizedLabel(this, "lbl_Passw", "Password", {7, 71});
}

void TfrmLoginForDLG::CreateEdits() {
  edt_Login = new QLineEdit(this);
  edt_Login->setObjectName("edt_Login");
  F_Anchors.Add(edt_Login, {1, 39, 232, 21}, Anchor::Left | Anchor::Top | Anchor::Right);

  edt_Pass = new QLineEdit(this);
  edt_Pass->setObjectName("edt_Pass");
  edt_Pass->setEchoMode(QLineEdit::Password);
  edt_Pass->setStyleSheet("lineedit-password-character: 42");  // '*'
  F_Anchors.Add(edt_Pass, {2, 90, 229, 21}, Anchor::Left | Anchor::Top | Anchor::Right);
}

void TfrmLoginForDLG::CreateButtons() {
  btnOk = new TRzBitBtn(this);
  btnOk->setObjectName("btnOk");
  btnOk->setText("OK");
  // Enter in either edit presses this button.
  btnOk->setDefault(true);
  btnOk->SetModalResult(mrOk);
  btnOk->SetGlyph("LOGIN_OK", 2);
  // This button ends at 63 + 83 = 146, 4 pixels before Cancel, which ends at 233 of the 235.
  F_Anchors.Add(btnOk, {63, 129, 83, 25}, Anchor::Right | Anchor::Bottom);

  btnCancel = new TRzBitBtn(this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setText("Cancel");
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetGlyph("LOGIN_CANCEL", 2);
  // Escape thus gives mrCancel, the same result as the close box.
  SetCancelButton(btnCancel);
  F_Anchors.Add(btnCancel, {150, 129, 83, 25}, Anchor::Right | Anchor::Bottom);
}

void TfrmLoginForDLG::resizeEvent(QResizeEvent* event) {
  ModalForm::resizeEvent(event);
  F_Anchors.Apply(event->size());
}

}  // namespace salvorin::dialogs
