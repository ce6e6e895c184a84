// An edit with a button that chooses a file through the desktop's file dialog.
#pragma once

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace salvorin::app {

class FileNameEdit : public QWidget {
  Q_OBJECT

 public:
  // `forSaving` asks the dialog for a file to write rather than one to open.
  FileNameEdit(QWidget* parent, bool forSaving);

  QLineEdit* edit() const { return edit_; }
  QToolButton* button() const { return button_; }
  QString text() const { return edit_->text(); }
  void setText(const QString& text) { edit_->setText(text); }

 signals:
  void textChanged(const QString& text);

 private:
  void ChooseFile();

  QLineEdit* edit_;
  QToolButton* button_;
  bool forSaving_;
};

}  // namespace salvorin::app
