// The login form and DlgPassword, driven as a person would on the offscreen platform.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DialogDriver.h"
#include "dialogs/fLoginForDlg.h"
#include "dialogs/lzkrDlg.h"
#include "dialogs/RzBitBtn.h"

using namespace salvorin::dialogs;
using namespace salvorin::testing;

namespace {

// The edit is found by its object name. The focus stays in the field typed into last, which
// decides where a later key press begins.
void TypeInto(QDialog& dialog, const char* edit, const QString& text) {
  auto* field = dialog.findChild<QLineEdit*>(edit);
  field->setFocus();
  // One key event per character, so that letters beyond ASCII are typed too.
  for (QChar ch : text) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

}  // namespace

class LoginDialogTest : public QObject {
  Q_OBJECT

  TZKRDlg dlg;

  // The texts are, in order, the caption in the form, the window title, the two field labels and
  // the two buttons. The call returns only when the dialog is closed, so a handler has to be set
  // with WhenModalShown beforehand.
  bool Ask(std::string& login, std::string& password) {
    return dlg.DlgPassword(login, password, "Card is locked", "Access",
                           "User name", "Password", "Enter", "Cancel");
  }

 private slots:
  void designedForm() {
    TfrmLoginForDLG form;
    QCOMPARE(form.windowTitle(), QString::fromUtf8("Ограничение доступа"));
    QCOMPARE(form.lbl_Caption->text(), QString::fromUtf8("Введите пароль"));
    QCOMPARE(form.lbl_Login->text(), QString("Login"));
    QCOMPARE(form.lbl_Passw->text(), QString("Password"));
    QCOMPARE(form.btnOk->text(), QString("OK"));
    QCOMPARE(form.btnCancel->text(), QString("Cancel"));
    QCOMPARE(form.size(), QSize(235, 157));
    QCOMPARE(form.edt_Login->geometry(), QRect(1, 39, 232, 21));
    QCOMPARE(form.edt_Pass->geometry(), QRect(2, 90, 229, 21));
    QCOMPARE(form.btnOk->geometry(), QRect(63, 129, 83, 25));
    QCOMPARE(form.btnCancel->geometry(), QRect(150, 129, 83, 25));
    QCOMPARE(form.img_1->geometry(), QRect(202, 3, 32, 32));
    QVERIFY(form.btnOk->isDefault());
    QCOMPARE(form.btnOk->ModalResult(), 1);
    QCOMPARE(form.btnCancel->ModalResult(), 2);
    QTest::keyClicks(form.edt_Pass, "abc");
    // displayText is what the field paints, while text would still give "abc". The mask has to be
    // an asterisk, not the bullet some styles use.
    QCOMPARE(form.edt_Pass->displayText(), QString("***"));
  }

  void controlsFollowTheirAnchors() {
    TfrmLoginForDLG form;
    // The form grows from 235 x 157 by 40 and 20. The edits and the caption get wider, the picture
    // moves right by 40, and the buttons move by both amounts, from 63, 129 to 103, 149 for OK.
    form.setFixedSize(275, 177);
    // Qt holds back the resize event of a hidden widget until it is shown, so the positions are
    // read only after the window is up.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.lbl_Caption->geometry(), QRect(3, 4, 270, 20));
    QCOMPARE(form.img_1->geometry(), QRect(242, 3, 32, 32));
    QCOMPARE(form.edt_Login->geometry(), QRect(1, 39, 272, 21));
    QCOMPARE(form.edt_Pass->geometry(), QRect(2, 90, 269, 21));
    QCOMPARE(form.btnOk->geometry(), QRect(103, 149, 83, 25));
    QCOMPARE(form.btnCancel->geometry(), QRect(190, 149, 83, 25));
    QCOMPARE(form.lbl_Login->pos(), QPoint(7, 24));
  }

  void answers_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("accepted");
    // The beginning of each word selects the action in the test: "Enter" presses Return, and "btn"
    // words are also the button's object name.
    QTest::newRow("Enter in the password") << "EnterInPassword" << true;
    QTest::newRow("Enter in the login") << "EnterInLogin" << true;
    QTest::newRow("OK button") << "btnOk" << true;
    QTest::newRow("Cancel button") << "btnCancel" << false;
    QTest::newRow("Escape") << "Escape" << false;
    QTest::newRow("close box") << "CloseBox" << false;
  }
  void answers() {
    QFETCH(QString, how);
    QFETCH(bool, accepted);
    // Filled strings show that a refused dialog leaves the caller's values alone; the handler also
    // checks that they are not offered in the fields.
    std::string login = "previous login";
    std::string password = "previous password";
    WhenModalShown([&](QDialog& dialog) {
      QVERIFY(dialog.findChild<QLineEdit*>("edt_Login")->text().isEmpty());
      QVERIFY(dialog.findChild<QLineEdit*>("edt_Pass")->text().isEmpty());
      TypeInto(dialog, "edt_Pass", "s3cret pass");
      // The login is typed after the password, so the focus is already in the login field for the
      // row that presses Enter there. The password row has to move it back first.
      TypeInto(dialog, "edt_Login", QString::fromUtf8("Фотограф"));
      if (how == "EnterInPassword") dialog.findChild<QLineEdit*>("edt_Pass")->setFocus();
      if (how.startsWith("Enter")) PressKey(dialog, Qt::Key_Return);
      if (how.startsWith("btn")) ButtonNamed(dialog, how)->click();
      if (how == "Escape") PressKey(dialog, Qt::Key_Escape);
      if (how == "CloseBox") CloseBox(dialog);
    });
    QCOMPARE(Ask(login, password), accepted);
    // The login comes back as UTF-8, so the Cyrillic text can be compared with the literal byte
    // for byte.
    QCOMPARE(login, accepted ? std::string("Фотограф") : std::string("previous login"));
    QCOMPARE(password, accepted ? std::string("s3cret pass") : std::string("previous password"));
  }

  void callerTextsReplaceTheDesignedOnes() {
    WhenModalShown([](QDialog& dialog) {
      QCOMPARE(dialog.windowTitle(), QString("Access"));
      QCOMPARE(dialog.findChild<QLabel*>("lbl_Caption")->text(), QString("Card is locked"));
      QCOMPARE(dialog.findChild<QLabel*>("lbl_Login")->text(), QString("User name"));
      QCOMPARE(ButtonNamed(dialog, "btnOk")->text(), QString("Enter"));
      SaveShot(dialog, "login");
      // Without closing the dialog here, Ask below would not return.
      CloseBox(dialog);
    });
    std::string login, password;
    QVERIFY(!Ask(login, password));

    // An empty text counts as a text too: it blanks the label, button or title and does not bring
    // back the designed wording such as "OK".
    WhenModalShown([](QDialog& dialog) {
      for (const char* name : {"lbl_Caption", "lbl_Login", "lbl_Passw"}) {
        QVERIFY(dialog.findChild<QLabel*>(name)->text().isEmpty());
      }
      QVERIFY(ButtonNamed(dialog, "btnOk")->text().isEmpty());
      QVERIFY(ButtonNamed(dialog, "btnCancel")->text().isEmpty());
      QVERIFY(dialog.windowTitle().isEmpty());
      CloseBox(dialog);
    });
    QVERIFY(!dlg.DlgPassword(login, password, "", "", "", "", "", ""));
  }
};

// The macro's main makes the QApplication before the test object, whose service member and forms
// come after it.
QTEST_MAIN(LoginDialogTest)
#include "test_LoginDialog.moc"
