#include "dialogs/ModalForm.h"

#include <QAbstractButton>
#include <QKeyEvent>

#include "dialogs/IDlg.h"

namespace salvorin::dialogs {

ModalForm::ModalForm() : QDialog(nullptr) {}

void ModalForm::reject() { done(mrCancel); }

void ModalForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    QDialog::keyPressEvent(event);
    return;
  }
  if (F_CancelButton != nullptr && F_CancelButton->isVisible() && F_CancelButton->isEnabled()) {
    F_CancelButton->click();
  }
}

}  // namespace salvorin::dialogs
