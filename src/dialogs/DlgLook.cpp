/*
 * Gives forms a common font and background, and cuts glyph strips from the Qt resources into
 * icons; the functions keep no state between calls.
 */
#include "dialogs/DlgLook.h"

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <stdexcept>
#include <string>

namespace salvorin::dialogs {

QFont ServiceFont() {
  QFont font(QApplication::font().family());
  font.setPixelSize(11);
  font.setWeight(QFont::Normal);
  return font;
}

void ApplyServiceLook(QWidget& form) {
  form.setFont(ServiceFont());
  QPalette palette = form.palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  form.setPalette(palette);
}

QIcon LoadGlyph(const char* resource, int numGlyphs) {
  const QPixmap strip(QStringLiteral(":/") + QString::fromLatin1(resource));
  // The width must divide evenly: 32 pixels with 2 glyphs gives two 16-pixel images, 33 is
  // refused. Testing numGlyphs first keeps the remainder from dividing by zero.
  if (strip.isNull() || numGlyphs < 1 || strip.width() % numGlyphs != 0) {
    throw std::runtime_error(std::string("Cannot load the glyph resource ") + resource);
  }
  const int side = strip.width() / numGlyphs;
  QIcon icon;
  icon.addPixmap(strip.copy(0, 0, side, strip.height()), QIcon::Normal);
  if (numGlyphs > 1) icon.addPixmap(strip.copy(side, 0, side, strip.height()), QIcon::Disabled);
  return icon;
}

}  // namespace salvorin::dialogs
