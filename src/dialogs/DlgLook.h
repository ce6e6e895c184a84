// The look the service's forms share: their font and colours, and the glyph strips they show.
#pragma once

#include <QFont>
#include <QIcon>

class QWidget;

namespace salvorin::dialogs {

// The service's font: 11 pixels high, regular. The font it was designed in is not found on every
// desktop, so the desktop's default family stands in for it at the same pixel height.
QFont ServiceFont();

// The service font in the window-text colour on the button-face colour.
void ApplyServiceLook(QWidget& form);

// The glyph strip `resource` (":/<resource>"), `numGlyphs` square images side by side: the
// first is the normal picture, the second (when there is one) the disabled one.
// Throws std::runtime_error when the resource cannot be loaded.
QIcon LoadGlyph(const char* resource, int numGlyphs);

}  // namespace salvorin::dialogs
