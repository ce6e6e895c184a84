/*
 * Builds a check box for each kind of the listed classes and reads the choice back from those
 * boxes. ClassGroups fills the map from kind to box; Chosen walks the table of known kinds and
 * keeps those whose box is checked. Each toggle goes through ShowWhetherOkTakes, which enables OK
 * or shows the note that nothing is chosen.
 */
#include "app/KindsDialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/KindsChoice.h"
#include "recovery/text/Messages.h"
#include "recovery/kinds/KindTable.h"

namespace salvorin::app {
namespace {

struct ClassTitle {
  recovery::FileClass fileClass;
  const char* title;
};

// The order here is the order in which the groups are placed. A class left out gets no boxes, so
// Chosen() could never return its kinds.
constexpr std::array<ClassTitle, 5> kClassTitles = {{{recovery::FileClass::Photo, "Photos"},
                                                     {recovery::FileClass::Raw, "RAW"},
                                                     {recovery::FileClass::Clip, "Clips"},
                                                     {recovery::FileClass::Sound, "Sounds"},
                                                     {recovery::FileClass::Other, "Others"}}};

recovery::kinds::KindList KindsOfClass(recovery::FileClass fileClass) {
  recovery::kinds::KindList kinds;
  for (const recovery::Kind* kind : recovery::KnownKinds())
    if (kind->Class() == fileClass) kinds.push_back(kind);
  return kinds;
}

QString Caption(const recovery::Kind& kind) {
  return QString::fromUtf8(kind.Description()) + QStringLiteral(" \u2014 ") +
         QString::fromUtf8(kind.Extensions());
}

}  // namespace

KindsDialog::KindsDialog(const recovery::kinds::KindList& chosen, bool customOn, QWidget* parent)
    : QDialog(parent), customOn_(customOn) {
  setWindowTitle(QStringLiteral("Kinds of files"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  nothingChosen_ = new QLabel(QString::fromUtf8(recovery::messages::kNothingToLookFor));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ClassGroups(chosen));
  layout->addWidget(nothingChosen_);
  layout->addWidget(buttons);
  // Needed once by hand, since the boxes got their first state before their signals were
  // connected. It uses the OK button, the note and the boxes, so all of them have to exist by now.
  ShowWhetherOkTakes();
}

// The groups in two columns, each group going to the shorter one, so that a long class (the raws)
// does not make the dialog taller than the screen.
QWidget* KindsDialog::ClassGroups(const recovery::kinds::KindList& chosen) {
  auto* groups = new QWidget;
  auto* sides = new QHBoxLayout(groups);
  sides->setContentsMargins(0, 0, 0, 0);
  std::array<QVBoxLayout*, 2> columns = {new QVBoxLayout, new QVBoxLayout};
  std::array<std::size_t, 2> heights{};
  for (const auto& [fileClass, title] : kClassTitles) {
    const recovery::kinds::KindList kinds = KindsOfClass(fileClass);
    if (kinds.empty()) continue;
    auto* group = new QGroupBox(QString::fromUtf8(title));
    auto* list = new QVBoxLayout(group);
    for (const recovery::Kind* kind : kinds) {
      auto* box = new QCheckBox(Caption(*kind));
      box->setObjectName(QString::fromUtf8(kind->Name()));
      // Set before the connection below, so that filling the dialog does not call
      // ShowWhetherOkTakes while the map of boxes is still incomplete.
      box->setChecked(std::find(chosen.begin(), chosen.end(), kind) != chosen.end());
      connect(box, &QCheckBox::toggled, this, &KindsDialog::ShowWhetherOkTakes);
      list->addWidget(box);
      boxes_[kind] = box;
    }
    // On a tie the left column takes the group. Groups of 3, 10 and 2 kinds go left (height 4),
    // right (height 11) and left again (height 7).
    const std::size_t column = heights[1] < heights[0] ? 1 : 0;
    columns[column]->addWidget(group);
    // Height is counted in rows: one for each box and one for the group's title.
    heights[column] += kinds.size() + 1;
  }
  for (QVBoxLayout* column : columns) {
    column->addStretch();
    sides->addLayout(column);
  }
  return groups;
}

void KindsDialog::ShowWhetherOkTakes() {
  const bool nothing = !customOn_ && Chosen().empty();
  ok_->setEnabled(!nothing);
  nothingChosen_->setVisible(nothing);
}

// Walks the table and not the map, whose order is that of pointers, so the result keeps the
// table's order.
recovery::kinds::KindList KindsDialog::Chosen() const {
  recovery::kinds::KindList kinds;
  for (const recovery::Kind* kind : recovery::KnownKinds())
    if (const auto box = boxes_.find(kind); box != boxes_.end() && box->second->isChecked())
      kinds.push_back(kind);
  return kinds;
}

}  // namespace salvorin::app
