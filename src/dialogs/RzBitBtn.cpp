/*
 * Adds a modal result and a hover frame to a push button. Closing hangs on the clicked signal, so
 * click() called from code closes the dialog just as the mouse does.
 */
#include "dialogs/RzBitBtn.h"

#include <QDialog>
#include <QPainter>

#include "dialogs/DlgLook.h"

namespace salvorin::dialogs {

TRzBitBtn::TRzBitBtn(QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, &TRzBitBtn::CloseDialogWithResult);
}

void TRzBitBtn::SetHotTrack(bool on, QColor colour) {
  F_HotTrack = on;
  F_HotTrackColor = colour;
  // With WA_Hover Qt repaints on enter and leave, which paintEvent needs to draw and remove the
  // frame.
  setAttribute(Qt::WA_Hover, on);
}

void TRzBitBtn::SetGlyph(const char* resource, int numGlyphs) {
  const QIcon glyph = LoadGlyph(resource, numGlyphs);
  setIcon(glyph);
  setIconSize(glyph.availableSizes().value(0));
}

void TRzBitBtn::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (!F_HotTrack || !underMouse() || !isEnabled()) return;
  QPainter painter(this);
  painter.setPen(QPen(F_HotTrackColor, 2));
  // The 2-pixel pen straddles the outline, so the inset keeps it inside the button.
  painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void TRzBitBtn::CloseDialogWithResult() {
  if (F_ModalResult == 0) return;
  if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->done(F_ModalResult);
}

}  // namespace salvorin::dialogs
