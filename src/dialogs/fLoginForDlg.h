// The login form: asks for a login name and a password. Its texts are the caller's; it only
// collects the two strings.
#pragma once

#include "dialogs/Anchors.h"
#include "dialogs/ModalForm.h"

class QLabel;
class QLineEdit;

namespace salvorin::dialogs {

class TRzBitBtn;

class TfrmLoginForDLG : public ModalForm {
  Q_OBJECT

 public:
  // The form as designed, with its designed texts.
  TfrmLoginForDLG();

  QLabel* lbl_Caption;
  QLabel* img_1;
  QLabel* lbl_Login;
  QLabel* lbl_Passw;
  QLineEdit* edt_Login;
  QLineEdit* edt_Pass;
  TRzBitBtn* btnOk;
  TRzBitBtn* btnCancel;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateLabels();
  void CreateEdits();
  void CreateButtons();

  AnchoredControls F_Anchors;
};

}  // namespace salvorin::dialogs
