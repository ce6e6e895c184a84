// The form of MessageShowDlgTime: icon, wrapped message, a row of glyph buttons and, when seconds
// are given, a count-down that presses the default button at zero, with a toggle that suspends it.
// Each form keeps its own state, so a dialog opened while another is showing leaves it intact.
#pragma once

#include <QString>
#include <QTimer>
#include <cstdint>

#include "dialogs/IDlg.h"
#include "dialogs/ModalForm.h"

class QLabel;

namespace salvorin::dialogs {

class MessageLabel;
class TRzBitBtn;

struct TimedMessage {
  QString text;
  QString title;
  TMsgDlgType type = TMsgDlgType::mtInformation;
  TMsgDlgButtons buttons;
  TMsgDlgBtn defaultButton = TMsgDlgBtn::mbOK;
  std::int32_t seconds = 0;
};

class TimedMessageForm : public ModalForm {
  Q_OBJECT

 public:
  // Builds and lays out the whole form; throws when a glyph cannot be loaded.
  explicit TimedMessageForm(const TimedMessage& message);

  // Shows the form modally and starts the count-down; the result of the button that closed it.
  std::int32_t ShowModal();

 private:
  // Spacings derived from the average character of the form's font.
  struct Metrics {
    int horzMargin, vertMargin, horzSpacing, vertSpacing, buttonWidth, buttonHeight, buttonSpacing;
  };

  Metrics MeasureMetrics() const;
  void CreateIcon(TMsgDlgType type);
  void CreateToggle();
  QString DefaultCaption() const;
  int ButtonWidth(TMsgDlgBtn kind, const Metrics& metrics) const;
  void LayOut();
  void CreateButtons(int left, int top, const Metrics& metrics);
  void Tick();
  void ToggleClicked(bool pressed);

  TMsgDlgType F_Type;
  TMsgDlgButtons F_Buttons;
  TMsgDlgBtn F_DefaultKind;
  std::int32_t F_SecondsLeft;
  QLabel* F_Image = nullptr;
  MessageLabel* F_Message = nullptr;
  TRzBitBtn* F_Toggle = nullptr;
  TRzBitBtn* F_DefaultButton = nullptr;
  QTimer F_Timer;
};

}  // namespace salvorin::dialogs
