// The timed message dialog, driven as a person would on the offscreen platform.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <algorithm>

#include "DialogDriver.h"
#include "dialogs/lzkrDlg.h"

using namespace salvorin::dialogs;
using namespace salvorin::testing;

namespace {

using Btn = TMsgDlgBtn;

// The glyph buttons of a dialog, left to right, without the count-down toggle.
QStringList ButtonsLeftToRight(QDialog& dialog) {
  // The layout fixes each button's place on screen, so the names are sorted by x position rather
  // than taken in the order of the object tree. The dialog has to be laid out by then, which is
  // why the tests call this from inside a shown dialog.
  QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
  // The toggle is a QPushButton too and would otherwise add one more name to every comparison.
  buttons.removeIf([](QPushButton* b) { return b->objectName() == "TimerToggle"; });
  std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  QStringList names;
  for (auto* b : buttons) names << b->objectName();
  return names;
}

// Gives an empty string when no button is the default, so a comparison with an expected name fails
// with a readable message.
QString DefaultButtonName(QDialog& dialog) {
  for (auto* b : dialog.findChildren<QPushButton*>()) {
    if (b->isDefault()) return b->objectName();
  }
  return {};
}

// The dialog must own a QLabel whose object name is Image, as the pointer is used without a check.
QImage ImageOf(QDialog& dialog) {
  return dialog.findChild<QLabel*>("Image")->pixmap().toImage();
}

// QImage equality covers size as well as pixels, so the icon is rendered at 32 by 32 to be
// comparable with the dialog's own picture.
QImage SystemIcon(QStyle::StandardPixmap kind) {
  return QApplication::style()->standardIcon(kind).pixmap(32, 32).toImage();
}

// findChild also finds hidden widgets, so a test can ask whether the toggle is hidden instead of
// whether it exists.
QPushButton* Toggle(QDialog& dialog) { return dialog.findChild<QPushButton*>("TimerToggle"); }

// Lets a data row name the method that Call is to run.
enum class Wrapper { Error, Ok, OkCancel, AllOkCancel };

}  // namespace

// These declarations let the types travel through the test data columns. The macro specialises a
// Qt template, so it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Wrapper)
Q_DECLARE_METATYPE(TMsgDlgButtons)
Q_DECLARE_METATYPE(TMsgDlgBtn)

class TimedDialogTest : public QObject {
  Q_OBJECT

  TZKRDlg dlg;

  // Blocks until the dialog is closed and returns its result. Whatever closes the dialog has to be
  // arranged before this call, or be left to the count-down when seconds is positive.
  std::int32_t Show(TMsgDlgButtons buttons, Btn defaultButton, int seconds = 0,
                    const char* text = "Message", TMsgDlgType type = TMsgDlgType::mtWarning) {
    return dlg.MessageShowDlgTime(text, "", type, buttons, defaultButton, seconds, 0);
  }

  // The Error and Ok wrappers give no result, so 0 merely fills the place; callers compare the
  // value only for the other two.
  std::int32_t Call(Wrapper wrapper, const std::string& title) {
    const std::string text = "Cannot read sector 2048 of the card";
    switch (wrapper) {
      case Wrapper::Error: dlg.MessageShowText_Error(text, title); return 0;
      case Wrapper::Ok: dlg.MessageShowText_Ok(text, title); return 0;
      case Wrapper::OkCancel: return dlg.MessageShowDlg_OkCancel(text, title);
      case Wrapper::AllOkCancel: return dlg.MessageShowDlg_AllOkCancel(text, title);
    }
    // Reached only by a value outside the enumeration, since each case above returns.
    return -1;
  }

 private slots:
  void wrappersShowTheirKind_data() {
    QTest::addColumn<Wrapper>("wrapper");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shownTitle");
    // The icon kind travels as int, so the rows cast it and the test casts it back to
    // StandardPixmap.
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("defaultButton");
    // An empty name means that no screenshot is saved for the row.
    QTest::addColumn<QString>("shot");
    QTest::newRow("error, no title") << Wrapper::Error << "" << "Error"
        << int(QStyle::SP_MessageBoxCritical) << QStringList{"OK"} << "OK" << "error";
    QTest::newRow("error, own title") << Wrapper::Error << "Rescue" << "Rescue"
        << int(QStyle::SP_MessageBoxCritical) << QStringList{"OK"} << "OK" << "";
    QTest::newRow("information, no title") << Wrapper::Ok << "" << "Information"
        << int(QStyle::SP_MessageBoxInformation) << QStringList{"OK"} << "OK" << "information";
    QTest::newRow("information, own title") << Wrapper::Ok << "Done" << "Done"
        << int(QStyle::SP_MessageBoxInformation) << QStringList{"OK"} << "OK" << "";
    // Cancel is the default while the test clicks OK, so the expected mrOk cannot come from the
    // default button.
    QTest::newRow("ok/cancel") << Wrapper::OkCancel << "" << "Confirmation"
        << int(QStyle::SP_MessageBoxQuestion) << QStringList{"OK", "Cancel"} << "Cancel" << "";
    QTest::newRow("all/ok/cancel") << Wrapper::AllOkCancel << "" << "Confirmation"
        << int(QStyle::SP_MessageBoxQuestion) << QStringList{"YesToAll", "OK", "Cancel"}
        << "Cancel" << "";
  }
  void wrappersShowTheirKind() {
    QFETCH(Wrapper, wrapper);
    QFETCH(QString, title);
    QFETCH(QString, shownTitle);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    QFETCH(QString, defaultButton);
    QFETCH(QString, shot);
    // Set up before Call, which does not return while the dialog is open. A failing check leaves
    // only this lambda, so the locals captured by reference are still alive whenever it runs
    // inside Call.
    WhenModalShown([&](QDialog& dialog) {
      QCOMPARE(dialog.windowTitle(), shownTitle);
      QVERIFY(ImageOf(dialog) == SystemIcon(QStyle::StandardPixmap(icon)));
      QCOMPARE(ButtonsLeftToRight(dialog), buttons);
      QCOMPARE(DefaultButtonName(dialog), defaultButton);
      // Default button and keyboard focus are separate states in Qt, so both are checked against
      // the same button.
      QCOMPARE(dialog.focusWidget(), ButtonNamed(dialog, defaultButton));
      QVERIFY(Toggle(dialog)->isHidden());
      if (!shot.isEmpty()) SaveShot(dialog, shot);
      ButtonNamed(dialog, "OK")->click();
    });
    const std::int32_t result = Call(wrapper, title.toStdString());
    if (wrapper == Wrapper::OkCancel || wrapper == Wrapper::AllOkCancel) QCOMPARE(result, mrOk);
  }

  void eachButtonClosesWithItsResult_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    // The results are plain numbers, so a changed constant would make its row fail. Help has no
    // row because pressing it does not close the dialog.
    const QList<QPair<QString, int>> rows{{"Yes", 6},   {"No", 7},     {"OK", 1},
                                          {"Cancel", 2}, {"Abort", 3}, {"Retry", 4},
                                          {"Ignore", 5}, {"All", 12},  {"NoToAll", 13},
                                          {"YesToAll", 14}, {"Close", 8}};
    for (const auto& [name, result] : rows) QTest::newRow(qPrintable(name)) << name << result;
  }
  void eachButtonClosesWithItsResult() {
    QFETCH(QString, button);
    QFETCH(int, result);
    // The set is written starting with Yes, yet the dialog is expected to start with Abort: the
    // layout follows its own order, not the caller's.
    const TMsgDlgButtons all{Btn::mbYes,   Btn::mbNo,        Btn::mbOK,        Btn::mbCancel,
                             Btn::mbAbort, Btn::mbRetry,     Btn::mbIgnore,    Btn::mbAll,
                             Btn::mbNoToAll, Btn::mbYesToAll, Btn::mbHelp,     Btn::mbClose};
    WhenModalShown([&](QDialog& dialog) {
      QCOMPARE(ButtonsLeftToRight(dialog),
               (QStringList{"Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll", "Help",
                            "Yes", "No", "OK", "Cancel", "Close"}));
      ButtonNamed(dialog, button)->click();
    });
    QCOMPARE(Show(all, Btn::mbOK), result);
  }

  void keysAndCloseBox_data() {
    QTest::addColumn<TMsgDlgButtons>("buttons");
    QTest::addColumn<TMsgDlgBtn>("defaultButton");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    const TMsgDlgButtons none;
    const TMsgDlgButtons okCancel{Btn::mbOK, Btn::mbCancel};
    const TMsgDlgButtons yesNo{Btn::mbYes, Btn::mbNo};
    // With an empty set the requested Yes is not there to be the default, and both keys give 1,
    // the result of OK.
    QTest::newRow("empty set: Escape presses OK") << none << Btn::mbYes << "Escape" << 1;
    QTest::newRow("empty set: Enter presses OK") << none << Btn::mbYes << "Enter" << 1;
    // The close box gives 2 although the set has no Cancel button, so its result is not borrowed
    // from a button.
    QTest::newRow("empty set: close box") << none << Btn::mbYes << "CloseBox" << 2;
    QTest::newRow("ok/cancel: Escape") << okCancel << Btn::mbCancel << "Escape" << 2;
    // This row and the next differ only in the default button, and the result moves from 2 to 1
    // with it: Enter follows the default, while Escape goes to Cancel.
    QTest::newRow("ok/cancel: Enter presses Cancel") << okCancel << Btn::mbCancel << "Enter" << 2;
    QTest::newRow("ok/cancel: Enter presses OK") << okCancel << Btn::mbOK << "Enter" << 1;
    QTest::newRow("ok/cancel: close box") << okCancel << Btn::mbCancel << "CloseBox" << 2;
    // Without a Cancel button Escape gives 7, the result of No, even though Yes is the default.
    QTest::newRow("yes/no: Escape presses No") << yesNo << Btn::mbYes << "Escape" << 7;
    QTest::newRow("yes/no: Enter presses Yes") << yesNo << Btn::mbYes << "Enter" << 6;
  }
  void keysAndCloseBox() {
    QFETCH(TMsgDlgButtons, buttons);
    QFETCH(TMsgDlgBtn, defaultButton);
    QFETCH(QString, action);
    QFETCH(int, result);
    // The row's action decides which helper is set up. A string matching none of the three would
    // leave Show waiting with nothing to close the dialog.
    if (action == "Escape") KeyWhenShown(Qt::Key_Escape);
    if (action == "Enter") KeyWhenShown(Qt::Key_Return);
    if (action == "CloseBox") CloseBoxWhenShown();
    QCOMPARE(Show(buttons, defaultButton), result);
  }

  void escapeWithoutCancelButtonKeepsTheDialog() {
    WhenModalShown([](QDialog& dialog) {
      PressKey(dialog, Qt::Key_Escape);
      // This check carries the test: had Escape closed the dialog as a cancel, the final result
      // could be mrCancel just the same.
      QVERIFY(dialog.isVisible());
      CloseBox(dialog);
    });
    QCOMPARE(Show({Btn::mbAbort, Btn::mbRetry, Btn::mbIgnore}, Btn::mbAbort), mrCancel);
  }

  void defaultButtonFallback_data() {
    QTest::addColumn<TMsgDlgButtons>("buttons");
    QTest::addColumn<TMsgDlgBtn>("wanted");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<int>("result");
    QTest::newRow("wanted in the set") << TMsgDlgButtons{Btn::mbYes, Btn::mbNo} << Btn::mbNo << "No" << 7;
    // The wanted Help is not in the set, so the choice falls to OK, although Yes is there too.
    QTest::newRow("OK first") << TMsgDlgButtons{Btn::mbYes, Btn::mbOK, Btn::mbRetry} << Btn::mbHelp << "OK" << 1;
    QTest::newRow("then Yes") << TMsgDlgButtons{Btn::mbRetry, Btn::mbYes, Btn::mbNo} << Btn::mbOK << "Yes" << 6;
    QTest::newRow("then Retry") << TMsgDlgButtons{Btn::mbAbort, Btn::mbRetry, Btn::mbIgnore} << Btn::mbYes << "Retry" << 4;
    // None of the preferred buttons is present, and No is expected. That is neither the first one
    // written, Close, nor the leftmost on screen, where Help stands before No.
    QTest::newRow("then the first in order") << TMsgDlgButtons{Btn::mbClose, Btn::mbNo, Btn::mbHelp} << Btn::mbYes << "No" << 7;
  }
  void defaultButtonFallback() {
    QFETCH(TMsgDlgButtons, buttons);
    QFETCH(TMsgDlgBtn, wanted);
    QFETCH(QString, defaultButton);
    QFETCH(int, result);
    WhenModalShown([&](QDialog& dialog) {
      QCOMPARE(DefaultButtonName(dialog), defaultButton);
      // Pressing Enter proves that the button reported as default is also the one the key
      // triggers, as the result must match its name.
      PressKey(dialog, Qt::Key_Return);
    });
    QCOMPARE(Show(buttons, wanted), result);
  }

  void helpOnlyNeverClosesNorDoesItsCountDown() {
    WhenModalShown([](QDialog& dialog) {
      QCOMPARE(ButtonsLeftToRight(dialog), QStringList{"Help"});
      QAbstractButton* help = ButtonNamed(dialog, "Help");
      // OK was asked for but only Help exists, so Help becomes the default and carries the
      // remaining seconds in its caption.
      QCOMPARE(help->text(), QString("Help (1)"));
      help->click();
      PressKey(dialog, Qt::Key_Return);
      QVERIFY(dialog.isVisible());
      WhenTrue(dialog, [help] { return help->text() == "Help (0)"; }, [&dialog] {
        // The extra 300 ms run the event loop past zero, so a dialog that closed a little late
        // would still be caught.
        QTest::qWait(300);
        QVERIFY(dialog.isVisible());
        QVERIFY(!Toggle(dialog)->isChecked());
        CloseBox(dialog);
      });
    });
    // mrCancel comes from the close box; the click, the Enter key and the end of the count-down
    // all left the dialog open.
    QCOMPARE(Show({Btn::mbHelp}, Btn::mbOK, 1), mrCancel);
  }

  void countDownPressesTheDefaultButton() {
    QStringList captions;
    // Nothing in here clicks a button, so mrOk can only come from the count-down. The list begins
    // with the caption at two seconds and gains the next one once it changes.
    WhenModalShown([&](QDialog& dialog) {
      QVERIFY(!Toggle(dialog)->isHidden());
      QVERIFY(Toggle(dialog)->isChecked());
      QCOMPARE(Toggle(dialog)->toolTip(), QString("Suspend timer"));
      QAbstractButton* ok = ButtonNamed(dialog, "OK");
      captions << ok->text();
      SaveShot(dialog, "confirmation_countdown");
      WhenTrue(dialog, [ok, &captions] { return ok->text() != captions.last(); },
               [ok, &captions] { captions << ok->text(); });
    });
    const auto result = dlg.MessageShowDlgTime("Overwrite the image file?", "", TMsgDlgType::mtConfirmation,
                                               {Btn::mbOK, Btn::mbCancel}, Btn::mbOK, 2, 0);
    QCOMPARE(result, mrOk);
    QCOMPARE(captions, (QStringList{"OK (2)", "OK (1)"}));
  }

  void countDownTakesWholeSeconds() {
    // The clock starts before the dialog exists, so the measured time includes building, showing
    // and closing it. The window of 2950 to 3100 ms leaves room for that, while one tick too many
    // or too few would miss it by about a second.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(Show({Btn::mbOK}, Btn::mbOK, 3), mrOk);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 2950 && elapsed <= 3100, qPrintable(QString::number(elapsed)));
  }

  // The form with its frame sits in the middle of the screen, not the client area alone.
  void dialogsAreCentredWithTheirFrame() {
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    QList<QRect> frames;
    const auto checkCentred = [&](QDialog& dialog) {
      frames << dialog.frameGeometry();
      // If frame and client area were equal, the centre check below could not tell which of the
      // two had been centred.
      QVERIFY(dialog.frameGeometry() != dialog.geometry());
      // The tolerance is the sum over both axes, enough for one pixel of integer rounding on each.
      QVERIFY((dialog.frameGeometry().center() - screenCentre).manhattanLength() <= 2);
      // One lambda serves two windows: the plain message window has a Close button, the message
      // dialog has OK.
      ButtonNamed(dialog, dialog.findChild<QAbstractButton*>("Close") ? "Close" : "OK")->click();
    };
    WhenModalShown(checkCentred);
    Show({Btn::mbOK}, Btn::mbOK);
    WhenModalShown(checkCentred);
    dlg.MessageText("0: card reader", "Drives");
    // The checks live in a callback and would pass unnoticed if it never ran; two recorded frames
    // show that both windows were reached.
    QCOMPARE(frames.size(), 2);
  }

  void toggleSuspendsAndResumesFromTheSameNumber() {
    QStringList captions;
    WhenModalShown([&](QDialog& dialog) {
      QAbstractButton* cancel = ButtonNamed(dialog, "Cancel");
      QPushButton* toggle = Toggle(dialog);
      captions << cancel->text();
      // The button pointers are captured by value because they are locals of the outer lambda,
      // which may have returned by the time the condition holds. The caption list belongs to the
      // test method and outlives the dialog, so a reference is enough.
      WhenTrue(dialog, [cancel] { return cancel->text() == "Cancel (1)"; }, [&, cancel, toggle] {
        captions << cancel->text();
        toggle->click();
        QCOMPARE(toggle->toolTip(), QString("Continue timer"));
        // Longer than one tick, and timers keep firing during qWait, so a count-down still running
        // would have changed the caption or closed the dialog.
        QTest::qWait(1500);
        QCOMPARE(cancel->text(), QString("Cancel (1)"));
        QVERIFY(dialog.isVisible());
        toggle->click();
        QCOMPARE(toggle->toolTip(), QString("Suspend timer"));
        WhenTrue(dialog, [&, cancel] { return cancel->text() != captions.last(); },
                 [&, cancel] { captions << cancel->text(); });
      });
    });
    QCOMPARE(Show({Btn::mbOK, Btn::mbCancel}, Btn::mbCancel, 2), mrCancel);
    // The dialog may close before the zero caption is noticed, so the list is accepted with or
    // without it.
    QVERIFY(captions == (QStringList{"Cancel (2)", "Cancel (1)"}) ||
            captions == (QStringList{"Cancel (2)", "Cancel (1)", "Cancel (0)"}));
  }

  void zeroOrNegativeSecondsShowNoToggle() {
    for (int seconds : {0, -3}) {
      WhenModalShown([](QDialog& dialog) {
        QVERIFY(Toggle(dialog)->isHidden());
        QCOMPARE(ButtonNamed(dialog, "OK")->text(), QString("OK"));
        // More than a second passes, so even a count-down of a single tick would show itself.
        QTest::qWait(1200);
        QVERIFY(dialog.isVisible());
        CloseBox(dialog);
      });
      // mrCancel comes from the close box; mrOk would mean that the default button had been
      // pressed by a timer.
      QCOMPARE(Show({Btn::mbOK}, Btn::mbOK, seconds), mrCancel);
    }
  }

  void longMessageWrapsAtHalfTheScreen() {
    const int halfScreen = QGuiApplication::primaryScreen()->geometry().width() / 2;
    QString text;
    // The text holds no line breaks, so any second line in the label comes from word wrapping.
    for (int i = 0; i < 40; ++i) text += QString("sector %1 could not be read; ").arg(i * 512);
    WhenModalShown([&](QDialog& dialog) {
      QLabel* message = dialog.findChild<QLabel*>("Message");
      const int lineHeight = QFontMetrics(message->font()).height();
      QVERIFY(message->width() <= halfScreen);
      // Together with the line above this sets a range: on a screen 800 pixels wide the label must
      // be wider than 300 and at most 400.
      QVERIFY(message->width() > halfScreen * 3 / 4);
      QVERIFY(message->height() >= 5 * lineHeight);
      QVERIFY(dialog.width() < halfScreen + 100);
      QVERIFY(message->geometry().bottom() < ButtonNamed(dialog, "OK")->y());
      SaveShot(dialog, "long_message");
      ButtonNamed(dialog, "OK")->click();
    });
    dlg.MessageShowText_Error(text.toStdString(), "");
  }

  void customKindTakesTheApplicationTitle() {
    WhenModalShown([](QDialog& dialog) {
      // Show passes an empty title, and this kind brings none of its own, unlike the Error or
      // Information windows.
      QCOMPARE(dialog.windowTitle(), QGuiApplication::applicationDisplayName());
      ButtonNamed(dialog, "OK")->click();
    });
    QCOMPARE(Show({Btn::mbOK}, Btn::mbOK, 0, "Message", TMsgDlgType::mtCustom), mrOk);
  }

  // Each dialog keeps its own state: one opened over a counting dialog leaves its count intact.
  void dialogOverACountingDialog() {
    // No button result is -1, so the value would reveal that the inner dialog never ran.
    std::int32_t innerResult = -1;
    WhenModalShown([&](QDialog& outer) {
      WhenModalShown([](QDialog& inner) { ButtonNamed(inner, "No")->click(); }, &outer);
      // The inner dialog counts down to Yes, yet mrNo is expected, so the click has to win over
      // its timer. This call blocks inside the outer dialog's callback.
      innerResult = Show({Btn::mbYes, Btn::mbNo}, Btn::mbYes, 1);
    });
    // Nothing presses the outer OK, so mrOk means that its own count-down finished after the inner
    // dialog had come and gone on the same dlg object.
    QCOMPARE(Show({Btn::mbOK, Btn::mbCancel}, Btn::mbOK, 2), mrOk);
    QCOMPARE(innerResult, mrNo);
  }

  void plainMessageWindow() {
    WhenModalShown([](QDialog& dialog) {
      QCOMPARE(dialog.windowTitle(), QString("Drives"));
      QLabel* message = dialog.findChild<QLabel*>("Message");
      QCOMPARE(message->text(), QString("0: card reader\n1: system disk"));
      QAbstractButton* close = ButtonNamed(dialog, "Close");
      // The whole button rectangle has to lie inside the window, not just its corner.
      QVERIFY(dialog.rect().contains(close->geometry()));
      QVERIFY(message->geometry().bottom() < close->y());
      PressKey(dialog, Qt::Key_Escape);
      // Escape must leave this window open, so the Close button is what ends it below.
      QVERIFY(dialog.isVisible());
      SaveShot(dialog, "plain_message");
      close->click();
    });
    dlg.MessageText("0: card reader\n1: system disk", "Drives");
  }
};

// Creates the QApplication and runs each private slot as a test, with a slot ending in _data
// supplying the rows for its namesake. The moc include below is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(TimedDialogTest)
#include "test_TimedDialog.moc"
