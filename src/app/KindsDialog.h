// Asks which kinds of files the rescue looks for: a check box for each known kind, captioned with
// what it holds and the extensions its files get, in one group for each class of file.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <map>

#include "recovery/kinds/Families.h"

namespace salvorin::app {

class KindsDialog : public QDialog {
  Q_OBJECT

 public:
  // The kinds of `chosen` are checked at start. Each check box is named after its kind. With the
  // custom signature off (`customOn` false), OK waits for a kind to be checked, since a rescue
  // would have nothing to look for.
  KindsDialog(const recovery::kinds::KindList& chosen, bool customOn, QWidget* parent);

  // The checked kinds, in the table's order.
  recovery::kinds::KindList Chosen() const;

 private:
  QWidget* ClassGroups(const recovery::kinds::KindList& chosen);
  void ShowWhetherOkTakes();

  bool customOn_;
  std::map<const recovery::Kind*, QCheckBox*> boxes_;
  QLabel* nothingChosen_;
  QPushButton* ok_;
};

}  // namespace salvorin::app
