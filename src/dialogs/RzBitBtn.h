// The glyph button of the service's forms: a push button with a two-image glyph, a modal result
// that closes its dialog, and hot tracking that frames the button in a colour under the mouse.
#pragma once

#include <QColor>
#include <QPushButton>
#include <cstdint>

namespace salvorin::dialogs {

class TRzBitBtn : public QPushButton {
  Q_OBJECT

 public:
  explicit TRzBitBtn(QWidget* parent);

  // A click closes the dialog the button is on with this result; 0 leaves it open.
  void SetModalResult(std::int32_t result) { F_ModalResult = result; }
  std::int32_t ModalResult() const { return F_ModalResult; }

  void SetHotTrack(bool on, QColor colour);

  // Shows the glyph strip `resource` of `numGlyphs` square images.
  void SetGlyph(const char* resource, int numGlyphs);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void CloseDialogWithResult();

  std::int32_t F_ModalResult = 0;
  bool F_HotTrack = false;
  QColor F_HotTrackColor;
};

}  // namespace salvorin::dialogs
