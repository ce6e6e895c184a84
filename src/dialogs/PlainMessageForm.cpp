#include "dialogs/PlainMessageForm.h"

#include <QLabel>

#include "dialogs/IDlg.h"
#include "dialogs/RzBitBtn.h"

namespace salvorin::dialogs {

namespace {

// The window's sizes are reckoned as outer sizes of a sizeable tool window with the desktop's
// classic frame: caption (SM_CYCAPTION), thin border (SM_CYBORDER), dialog frame (SM_CYDLGFRAME)
// and sizing frame. The window manager draws the frame outside the client area, so the client
// area is the outer size less the caption and the sizing frame.
constexpr int kCaptionHeight = 19;
constexpr int kBorderHeight = 1;
constexpr int kDialogFrameHeight = 3;
constexpr int kSizeFrame = 4;

constexpr int kLabelPos = 10;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

QSize ClientSizeOf(int outerWidth, int outerHeight) {
  return {outerWidth - 2 * kSizeFrame, outerHeight - kCaptionHeight - 2 * kSizeFrame};
}

}  // namespace

PlainMessageForm::PlainMessageForm(const QString& text, const QString& caption) {
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(caption);

  auto* label = new QLabel(text, this);
  label->setObjectName("Message");
  label->move(kLabelPos, kLabelPos);
  label->adjustSize();
  int width = label->width() + 30;
  int height =
      label->y() + label->height() + kCaptionHeight + kBorderHeight + kDialogFrameHeight + 8;

  auto* close = new TRzBitBtn(this);
  close->setObjectName("Close");
  close->setText("Close");
  close->SetModalResult(mrOk);
  close->SetHotTrack(true, QColor(0xFF, 0xFF, 0x00));
  close->resize(kButtonWidth, kButtonHeight);
  close->move(0, height - kButtonHeight - 3);
  height += kButtonHeight + 8;
  width = std::max(width, close->x() + kButtonWidth + 26 + kBorderHeight + kDialogFrameHeight);
  close->move(width / 2 - kButtonWidth / 2 - 8, close->y());

  resize(ClientSizeOf(width, height));
  CentreOnScreen(QMargins(kSizeFrame, kCaptionHeight + kSizeFrame, kSizeFrame, kSizeFrame));
}

}  // namespace salvorin::dialogs
