// Answers real modal dialogs as a person would. Each "When…Shown" call arms an action for the next
// modal dialog to appear; call it before the code that opens the dialog.
#pragma once

#include <QString>
#include <functional>

class QAbstractButton;
class QDialog;
class QWidget;

namespace salvorin::testing {

// Runs `action` on the modal dialog on top once it is shown; `under`, when given, is a dialog
// already showing that the wanted one opens over.
void WhenModalShown(std::function<void(QDialog&)> action, QWidget* under = nullptr);

// Clicks the button named `controlName` of the next modal dialog.
void ClickWhenShown(const QString& controlName);
// Sends `key` to the control that has the focus in the next modal dialog.
void KeyWhenShown(int key);
// Closes the next modal dialog through its close box.
void CloseBoxWhenShown();

QAbstractButton* ButtonNamed(QWidget& dialog, const QString& controlName);
void PressKey(QDialog& dialog, int key);
void CloseBox(QDialog& dialog);

// Calls `check` every few milliseconds until it returns true (then `then` runs) or the dialog is
// gone.
void WhenTrue(QDialog& dialog, std::function<bool()> check, std::function<void()> then);

// Saves a picture of `widget` as <build folder of the tests>/<name>.png.
void SaveShot(QWidget& widget, const QString& name);

}  // namespace salvorin::testing
