/*
 * Drives modal dialogs from single-shot timers, which fire inside the event loop that the dialog
 * itself runs while the test's own code is blocked. WhenModalShown polls for the dialog and hands
 * it to an action, and the click, key and close helpers are such actions. WhenTrue polls a
 * condition in the same way while its dialog stays visible.
 */
#include "DialogDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace salvorin::testing {

namespace {

constexpr int kPollMs = 10;

}  // namespace

void WhenModalShown(std::function<void(QDialog&)> action, QWidget* under) {
  // Each shot either finds the dialog or arms the next shot, passing the action on by move.
  // `under` is only compared by address, so the dialog below is not taken for the awaited one.
  QTimer::singleShot(kPollMs, [action = std::move(action), under]() mutable {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog == under || !dialog->isVisible()) {
      WhenModalShown(std::move(action), under);
      return;
    }
    // The action may close or destroy the dialog; QPointer then turns null, and `watched` is
    // tested before it is used.
    QPointer<QDialog> watched(dialog);
    action(*dialog);
    // A failed check leaves the dialog open; close it so that the test reports instead of hanging.
    if (QTest::currentTestFailed() && watched && watched->isVisible()) watched->done(-1);
  });
}

QAbstractButton* ButtonNamed(QWidget& dialog, const QString& controlName) {
  return dialog.findChild<QAbstractButton*>(controlName);
}

void PressKey(QDialog& dialog, int key) {
  QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
  QTest::keyClick(target, static_cast<Qt::Key>(key));
}

void CloseBox(QDialog& dialog) { dialog.close(); }

void ClickWhenShown(const QString& controlName) {
  WhenModalShown([controlName](QDialog& dialog) {
    QAbstractButton* button = ButtonNamed(dialog, controlName);
    // On a missing button QVERIFY2 records the failure and returns from the lambda, after which
    // WhenModalShown closes the dialog.
    QVERIFY2(button != nullptr, qPrintable("no button " + controlName));
    button->click();
  });
}

void KeyWhenShown(int key) {
  WhenModalShown([key](QDialog& dialog) { PressKey(dialog, key); });
}

void CloseBoxWhenShown() {
  WhenModalShown([](QDialog& dialog) { CloseBox(dialog); });
}

void WhenTrue(QDialog& dialog, std::function<bool()> check, std::function<void()> then) {
  QTimer::singleShot(kPollMs, [watched = QPointer<QDialog>(&dialog), check = std::move(check),
                               then = std::move(then)]() mutable {
    // A hidden dialog ends the polling as a destroyed one does, and `then` does not run.
    if (watched.isNull() || !watched->isVisible()) return;
    if (check()) {
      then();
      return;
    }
    WhenTrue(*watched, std::move(check), std::move(then));
  });
}

void SaveShot(QWidget& widget, const QString& name) {
  const QString path = QStringLiteral(SALVORIN_SHOTS_DIR "/") + name + ".png";
  QVERIFY2(widget.grab().save(path), qPrintable("cannot save " + path));
}

}  // namespace salvorin::testing
