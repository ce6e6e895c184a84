// Keeps controls at their designed distances from the sides of their form they are anchored to:
// anchored to both sides of an axis, a control stretches with the form; to the far side only, it
// moves with it.
#pragma once

#include <QFlags>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace salvorin::dialogs {

enum class Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8 };
Q_DECLARE_FLAGS(Anchors, Anchor)
Q_DECLARE_OPERATORS_FOR_FLAGS(Anchors)

class AnchoredControls {
 public:
  explicit AnchoredControls(QSize designedClient) : F_DesignedClient(designedClient) {}

  // Places `control` at its designed bounds and anchors it.
  void Add(QWidget* control, QRect designedBounds, Anchors anchors);
  // Lays every control out again for a client area of `client`.
  void Apply(QSize client) const;

 private:
  struct Entry {
    QWidget* control;
    QRect designed;
    Anchors anchors;
  };
  QSize F_DesignedClient;
  std::vector<Entry> F_Entries;
};

}  // namespace salvorin::dialogs
