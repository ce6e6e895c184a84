/*
 * Closes dialogs with the service's modal results and centres them twice, first from an estimated
 * frame, then again on show, when the real one may be known.
 */
#include "dialogs/ModalForm.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#include "dialogs/IDlg.h"

namespace salvorin::dialogs {

ModalForm::ModalForm() : QDialog(nullptr) {}

// QDialog's own reject would close with 0, which is mrNone here and not a cancel.
void ModalForm::reject() { done(mrCancel); }

void ModalForm::CentreOnScreen(QMargins estimatedFrame) {
  F_EstimatedFrame = estimatedFrame;
  const QMargins known = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  const QSize outer = size().grownBy(known.isNull() ? estimatedFrame : known);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  move(screen.width() / 2 - outer.width() / 2, screen.height() / 2 - outer.height() / 2);
}

void ModalForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CentreOnScreen(F_EstimatedFrame);
}

void ModalForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    QDialog::keyPressEvent(event);
    return;
  }
  // Escape stops here even without a usable button, since QDialog would otherwise reject the form.
  if (F_CancelButton != nullptr && F_CancelButton->isVisible() && F_CancelButton->isEnabled()) {
    F_CancelButton->click();
  }
}

}  // namespace salvorin::dialogs
