// The plain, resizable message window of MessageText: the text as one label and a "Close" button.
#pragma once

#include <QString>

#include "dialogs/ModalForm.h"

namespace salvorin::dialogs {

class PlainMessageForm : public ModalForm {
  Q_OBJECT

 public:
  PlainMessageForm(const QString& text, const QString& caption);
};

}  // namespace salvorin::dialogs
