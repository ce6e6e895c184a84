// A form shown modally by the service: it closes with a modal result, Escape presses its cancel
// button (and does nothing when it has none), and the close box closes it with mrCancel.
#pragma once

#include <QDialog>

class QAbstractButton;

namespace salvorin::dialogs {

class ModalForm : public QDialog {
  Q_OBJECT

 public:
  ModalForm();

  void SetCancelButton(QAbstractButton* button) { F_CancelButton = button; }

  // The close box, and anything else that dismisses the window without a button.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QAbstractButton* F_CancelButton = nullptr;
};

}  // namespace salvorin::dialogs
