// A form shown modally by the service: it closes with a modal result, Escape presses its cancel
// button (and does nothing when it has none), and the close box closes it with mrCancel.
#pragma once

#include <QDialog>
#include <QMargins>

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
  // Centres the form with its frame on the primary screen. Until the window manager has framed
  // the window, `estimatedFrame` stands in for the frame; once shown, the real frame is used.
  void CentreOnScreen(QMargins estimatedFrame);

  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QAbstractButton* F_CancelButton = nullptr;
  QMargins F_EstimatedFrame;
};

}  // namespace salvorin::dialogs
