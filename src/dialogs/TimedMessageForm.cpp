/*
 * Builds a message dialog around its measured text and buttons, then runs it modally with an
 * optional count-down. The constructor does all the layout, so ShowModal only has to start the
 * timer, set the focus and enter the modal loop. LayOut settles the default kind before it
 * measures a button, because that button's caption carries the remaining seconds. Tick and the
 * toggle work on the same timer: suspending stops it but leaves F_SecondsLeft as it was.
 */
#include "dialogs/TimedMessageForm.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "dialogs/DlgKinds.h"
#include "dialogs/DlgLook.h"
#include "dialogs/RzBitBtn.h"

namespace salvorin::dialogs {

namespace {

constexpr int kIconSize = 32;
constexpr int kToggleSize = 32;
constexpr int kTickMs = 1000;
// A dialog's classic frame: dialog frame (SM_CXDLGFRAME) around, caption (SM_CYCAPTION) on top.
constexpr QMargins kDialogFrame(3, 3 + 19, 3, 3);
// LayOut measures with these flags and MessageLabel paints with them; if the two differed, lines
// could break elsewhere and no longer fit the label.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
const QColor kHotTrackColour(0xFF, 0xFF, 0x00);

QRect ScreenRect() { return QGuiApplication::primaryScreen()->geometry(); }

// mtCustom does not get this far, as CreateIcon takes the application's icon for it, so the
// default case serves mtConfirmation.
QStyle::StandardPixmap SystemIconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::mtError: return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::mtInformation: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_MessageBoxQuestion;
  }
}

}  // namespace

// Paints its text with the flags and the width it was measured with, so that the lines break
// where they did when the form was sized. (Broken again at the narrower width of the widest line,
// fractional glyph advances can push a word onto a line of its own, below the label's bottom.)
class MessageLabel : public QLabel {
 public:
  using QLabel::QLabel;
  void SetWrapWidth(int width) { F_WrapWidth = width; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, 0, F_WrapWidth, height()), kTextFlags, text());
  }

 private:
  int F_WrapWidth = 0;
};

TimedMessageForm::TimedMessageForm(const TimedMessage& message)
    : F_Type(message.type),
      F_Buttons(message.buttons),
      F_DefaultKind(message.defaultButton),
      F_SecondsLeft(message.seconds) {
  // Must come first: the label and buttons inherit this font, and LayOut measures with it.
  ApplyServiceLook(*this);
  CreateIcon(message.type);
  F_Message = new MessageLabel(message.text, this);
  F_Message->setObjectName("Message");
  F_Message->setWordWrap(true);
  CreateToggle();
  // A coarse timer may tick up to 5% early, which a count-down of seconds shows.
  F_Timer.setTimerType(Qt::PreciseTimer);
  F_Timer.setInterval(kTickMs);
  connect(&F_Timer, &QTimer::timeout, this, &TimedMessageForm::Tick);
  setWindowTitle(message.title);
  LayOut();
}

std::int32_t TimedMessageForm::ShowModal() {
  // isHidden tells whether LayOut hid the toggle explicitly. isVisible would be false here in
  // either case, because the form itself is not shown yet.
  if (!F_Toggle->isHidden()) F_Timer.start();
  F_DefaultButton->setFocus();
  return exec();
}

void TimedMessageForm::CreateIcon(TMsgDlgType type) {
  F_Image = new QLabel(this);
  F_Image->setObjectName("Image");
  const QIcon icon = type == TMsgDlgType::mtCustom
                         ? QApplication::windowIcon()
                         : style()->standardIcon(SystemIconOf(type), nullptr, this);
  F_Image->setPixmap(icon.pixmap(kIconSize, kIconSize));
}

void TimedMessageForm::CreateToggle() {
  F_Toggle = new TRzBitBtn(this);
  F_Toggle->setObjectName("TimerToggle");
  F_Toggle->resize(kToggleSize, kToggleSize);
  F_Toggle->SetHotTrack(true, kHotTrackColour);
  F_Toggle->setToolTip("Suspend timer");
  F_Toggle->setCheckable(true);
  F_Toggle->setChecked(true);
  // Push buttons in a dialog are auto-default, so a focused toggle would otherwise take Enter away
  // from the default button.
  F_Toggle->setAutoDefault(false);
  F_Toggle->SetGlyph("DLG_TIMER", 2);
  // Connected to clicked and not toggled, so that the setChecked calls from code do not run
  // ToggleClicked.
  connect(F_Toggle, &QPushButton::clicked, this, &TimedMessageForm::ToggleClicked);
}

TimedMessageForm::Metrics TimedMessageForm::MeasureMetrics() const {
  const QFontMetrics fm(font());
  const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const int x = fm.horizontalAdvance(letters) / 52;
  const int y = fm.height();
  // With an average width of 6 and a height of 13, the margins are 12 and 13, the spacings 15 and
  // 16 (16.25 rounded), a button is at least 75 × 26, and buttons stand 6 apart.
  return {MulDiv(8, x, 4),  MulDiv(8, y, 8),  MulDiv(10, x, 4), MulDiv(10, y, 8),
          MulDiv(50, x, 4), MulDiv(16, y, 8), MulDiv(4, x, 4)};
}

QString TimedMessageForm::DefaultCaption() const {
  return QString("%1 (%2)").arg(InfoOf(F_DefaultKind).caption).arg(F_SecondsLeft);
}

int TimedMessageForm::ButtonWidth(TMsgDlgBtn kind, const Metrics& metrics) const {
  // The default button is measured with its starting seconds and is not resized later, so Tick can
  // change the text without moving the row.
  const QString caption = (kind == F_DefaultKind && F_SecondsLeft > 0)
                              ? DefaultCaption()
                              : QString(InfoOf(kind).caption);
  return std::max(QFontMetrics(font()).horizontalAdvance(caption) + 32, metrics.buttonWidth);
}

void TimedMessageForm::LayOut() {
  // DefaultButtonOf needs a set that is not empty, and ShowModal needs the default button that
  // CreateButtons takes from it.
  if (F_Buttons.Empty()) F_Buttons = {TMsgDlgBtn::mbOK};
  F_Toggle->setVisible(F_SecondsLeft > 0);
  const Metrics m = MeasureMetrics();
  const int wrapWidth = ScreenRect().width() / 2;

  // The height of 0 does not limit the result: the bounding rectangle grows downwards by as many
  // lines as wrapping at half the screen's width gives.
  const QSize text = QFontMetrics(font())
                         .boundingRect(QRect(0, 0, wrapWidth, 0), kTextFlags, F_Message->text())
                         .size();
  F_Message->SetWrapWidth(wrapWidth);
  const int iconTextWidth = text.width() + m.horzSpacing + kIconSize;
  const int iconTextHeight = std::max(text.height(), kIconSize);
  F_Image->setGeometry(m.horzMargin, m.vertMargin, kIconSize, kIconSize);
  if (windowTitle().isEmpty()) {
    setWindowTitle(F_Type == TMsgDlgType::mtCustom ? QGuiApplication::applicationDisplayName()
                                                   : QString(DefaultTitleOf(F_Type)));
  }
  F_Message->setGeometry(m.horzMargin + m.horzSpacing + kIconSize, m.vertMargin, text.width(),
                         text.height());

  // The wanted kind may be missing from the set: OK wanted with only Yes and No present becomes
  // Yes. The widths below and CreateButtons rely on the corrected kind.
  F_DefaultKind = DefaultButtonOf(F_Buttons, F_DefaultKind);
  // Starts one gap below zero because each button adds a gap after itself: two buttons of 75 with
  // gaps of 6 give -6 + 81 + 81 = 156.
  int groupWidth = -m.buttonSpacing;
  for (TMsgDlgBtn kind : kButtonLayoutOrder) {
    if (F_Buttons.Contains(kind)) groupWidth += ButtonWidth(kind, m) + m.buttonSpacing;
  }

  int clientWidth = std::max(iconTextWidth, groupWidth) + 2 * m.horzMargin;
  // The toggle gets a column of its own at the right edge, so it cannot cover the text.
  if (!F_Toggle->isHidden()) clientWidth += m.horzSpacing + kToggleSize;
  const int clientHeight = iconTextHeight + m.buttonHeight + m.vertSpacing + 2 * m.vertMargin;
  setFixedSize(clientWidth, clientHeight);
  CentreOnScreen(kDialogFrame);
  F_Toggle->move(clientWidth - m.horzMargin - kToggleSize, m.vertMargin);

  CreateButtons((clientWidth - groupWidth) / 2, iconTextHeight + m.vertMargin + m.vertSpacing, m);
}

void TimedMessageForm::CreateButtons(int left, int top, const Metrics& metrics) {
  const std::optional<TMsgDlgBtn> cancelKind = CancelButtonOf(F_Buttons);
  int x = left;
  for (TMsgDlgBtn kind : kButtonLayoutOrder) {
    if (!F_Buttons.Contains(kind)) continue;
    const ButtonKindInfo& info = InfoOf(kind);
    auto* button = new TRzBitBtn(this);
    button->setObjectName(info.controlName);
    button->setText(info.caption);
    button->SetHotTrack(true, kHotTrackColour);
    button->SetModalResult(info.result);
    button->SetGlyph(info.glyphResource, 2);
    if (kind == F_DefaultKind) {
      if (F_SecondsLeft > 0) button->setText(DefaultCaption());
      button->setDefault(true);
      F_DefaultButton = button;
    }
    // An empty cancelKind equals no kind, so Escape then has no button to press.
    if (kind == cancelKind) SetCancelButton(button);
    const int width = ButtonWidth(kind, metrics);
    button->setGeometry(x, top, width, metrics.buttonHeight);
    x += width + metrics.buttonSpacing;
  }
}

// Runs once a second. From 1 second left, the caption first shows 0, then the dialog closes with
// the default button's result. A default kind whose result is mrNone leaves the dialog open with
// the count-down stopped.
void TimedMessageForm::Tick() {
  --F_SecondsLeft;
  F_DefaultButton->setText(DefaultCaption());
  if (F_SecondsLeft > 0) return;
  // setChecked does not emit clicked, so the timer has to be stopped here separately.
  F_Toggle->setChecked(false);
  F_Timer.stop();
  const std::int32_t result = InfoOf(F_DefaultKind).result;
  if (result != mrNone) done(result);
}

void TimedMessageForm::ToggleClicked(bool pressed) {
  if (pressed) {
    // Starting again waits a full interval before the next tick, so the part of a second that had
    // passed before the pause is counted anew.
    F_Timer.start();
  } else {
    F_Timer.stop();
  }
  F_Toggle->setToolTip(pressed ? "Suspend timer" : "Continue timer");
}

}  // namespace salvorin::dialogs
