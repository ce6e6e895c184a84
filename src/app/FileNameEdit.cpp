/*
 * Sets a line edit and a button side by side and passes the edit's changes on as the widget's own
 * signal, so a typed name and a chosen one reach listeners the same way.
 */
#include "app/FileNameEdit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QStyle>

namespace salvorin::app {

FileNameEdit::FileNameEdit(QWidget* parent, bool forSaving)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this)),
      forSaving_(forSaving) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(edit_);
  layout->addWidget(button_);
  button_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  button_->setFixedWidth(22);
  connect(button_, &QToolButton::clicked, this, &FileNameEdit::ChooseFile);
  connect(edit_, &QLineEdit::textChanged, this, &FileNameEdit::textChanged);
}

// Names are taken as the dialog gives them, without quotes.
void FileNameEdit::ChooseFile() {
  const QString chosen = forSaving_ ? QFileDialog::getSaveFileName(this, {}, edit_->text())
                                    : QFileDialog::getOpenFileName(this, {}, edit_->text());
  // The dialog gives an empty name when it is cancelled; the edit then keeps its text.
  if (!chosen.isEmpty()) edit_->setText(chosen);
}

}  // namespace salvorin::app
