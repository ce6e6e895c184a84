/*
 * Works out where anchored controls go when their form's client area changes size. Add records the
 * designed bounds; Apply takes the growth since the design and puts each axis through Follow.
 * Starting from the designed bounds keeps repeated resizes from adding up.
 */
#include "dialogs/Anchors.h"

#include <QWidget>

namespace salvorin::dialogs {

namespace {

struct Span {
  int start, length;
};

// One axis: `growth` is how much the form has grown along it since its design.
Span Follow(int start, int length, int growth, bool nearSide, bool farSide) {
  // With start 10, length 100 and growth 50, both sides give 10 and 150, the far side alone 60 and
  // 100.
  if (nearSide && farSide) return {start, length + growth};
  if (farSide) return {start + growth, length};
  return {start, length};
}

}  // namespace

void AnchoredControls::Add(QWidget* control, QRect designedBounds, Anchors anchors) {
  control->setGeometry(designedBounds);
  F_Entries.push_back({control, designedBounds, anchors});
}

void AnchoredControls::Apply(QSize client) const {
  const int dx = client.width() - F_DesignedClient.width();
  const int dy = client.height() - F_DesignedClient.height();
  for (const Entry& e : F_Entries) {
    const Span h = Follow(e.designed.x(), e.designed.width(), dx, e.anchors & Anchor::Left,
                          e.anchors & Anchor::Right);
    const Span v = Follow(e.designed.y(), e.designed.height(), dy, e.anchors & Anchor::Top,
                          e.anchors & Anchor::Bottom);
    e.control->setGeometry(h.start, v.start, h.length, v.length);
  }
}

}  // namespace salvorin::dialogs
