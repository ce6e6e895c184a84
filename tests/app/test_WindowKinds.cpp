// The choice of the kinds of files to look for: the Kinds… button and the label beside it on the
// Rescue page, the dialog it opens, what the rescue then looks for, and the choice kept for the
// next window in the test's own settings file.
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "DialogDriver.h"
#include "WindowOnFakes.h"
#include "app/KindsChoice.h"
#include "app/SalvorinApplication.h"
#include "recovery/text/Messages.h"
#include "recovery/kinds/KindTable.h"

using namespace salvorin;
using namespace salvorin::testing;
namespace fs = std::filesystem;

namespace {

// The cards in these tests are laid out in units of this size, so sector 3 begins at byte 1536.
constexpr std::size_t kSector = 512;

// A directory_iterator gives entries in no fixed order, so the names are sorted before they are
// compared with a written list. Subfolders are listed but not entered, and a folder that does not
// exist throws.
QStringList FilesIn(const fs::path& folder) {
  QStringList names;
  for (const auto& entry : fs::directory_iterator(folder))
    names << QString::fromStdString(entry.path().filename().string());
  names.sort();
  return names;
}

// The names come in the table's order, not sorted; a caller that compares them with another list
// as a set has to sort both.
QStringList EveryKindName() {
  QStringList names;
  for (const recovery::Kind* kind : recovery::KnownKinds())
    names << QString::fromUtf8(kind->Name());
  return names;
}

}  // namespace

// QObject has to be the first base, because moc takes the first one for it. QTest calls init and
// cleanup around each test function and each data row, so a form or setting changed in one row is
// not carried into the next by this class.
class WindowKindsTest : public QObject, private WindowOnFakes {
  Q_OBJECT

 private:
  QString Path(const std::string& name) { return QString::fromStdString(*dir / name); }

  // `bytes` as the image to rescue, into the folder `out`.
  void SelectImage(const std::string& bytes, const std::string& out) {
    WriteAll(*dir / "card.img", bytes);
    form->rbFileMirrorFlashDisk->click();
    form->JvFilenameEdit1->setText(Path("card.img"));
    fs::create_directory(dir->path() / out);
    form->EditDirSave->setText(Path(out));
  }

  // Opens the dialog with the button, checks exactly the kinds `names`, and answers `answer`.
  void Choose(const QStringList& names, QDialogButtonBox::StandardButton answer) {
    // A failing QVERIFY inside the handler returns only from the handler, so this flag is what
    // tells Choose that the button was really clicked.
    bool answered = false;
    // The handler is set before the click on the Kinds button, because that click returns only
    // once the dialog has been closed.
    WhenModalShown([&](QDialog& dialog) {
      for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        box->setChecked(names.contains(box->objectName()));
      QPushButton* button = dialog.findChild<QDialogButtonBox*>()->button(answer);
      QVERIFY(button->isEnabled());
      button->click();
      answered = true;
    });
    form->btnKinds->click();
    QVERIFY(answered);
  }

  // A TIFF picture, a kind the rescue does not look for unless chosen, made by ImageMagick.
  std::string TiffPicture() {
    const std::string picture = *dir / "picture.tif";
    const std::string make = "convert -size 24x16 gradient:red-blue " + picture;
    // If the command fails, the empty string makes the calling test stop at its own check instead
    // of going on with no picture.
    if (std::system(make.c_str()) != 0) return {};
    return ReadAll(picture);
  }

 private slots:
  void init() {
    MakeFakes();
    ShowWindow();
  }

  void cleanup() { TearDown(); }

  // One group for each class that has kinds, a box for each kind, the default kinds checked.
  void startsWithTheDefaultKinds() {
    QCOMPARE(form->btnKinds->text(), QString("Kinds\u2026"));
    QVERIFY(form->btnKinds->isEnabled());
    QCOMPARE(form->lbl_Kinds->text(), QString("jpeg, avi"));
    const std::map<recovery::FileClass, QString> titles = {
        {recovery::FileClass::Photo, "Photos"}, {recovery::FileClass::Raw, "RAW"},
        {recovery::FileClass::Clip, "Clips"}, {recovery::FileClass::Sound, "Sounds"},
        {recovery::FileClass::Other, "Others"}};
    QStringList expectedGroups;
    // Classes without a kind in the table add no title, and a class with several kinds adds its
    // title once, so the test follows the table when kinds are added.
    for (const auto& [fileClass, title] : titles)
      for (const recovery::Kind* kind : recovery::KnownKinds())
        if (kind->Class() == fileClass && !expectedGroups.contains(title)) expectedGroups << title;
    QStringList groups, boxes, checked;
    QString jpegCaption;
    WhenModalShown([&](QDialog& dialog) {
      for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) groups << group->title();
      for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
        boxes << box->objectName();
        if (box->isChecked()) checked << box->objectName();
      }
      jpegCaption = dialog.findChild<QCheckBox*>("jpeg")->text();
      SaveShot(dialog, "kinds_dialog");
      dialog.reject();
    });

    form->btnKinds->click();

    groups.sort();
    expectedGroups.sort();
    QCOMPARE(groups, expectedGroups);
    boxes.sort();
    QStringList every = EveryKindName();
    every.sort();
    QCOMPARE(boxes, every);
    // Unlike the groups and boxes, this list is not sorted, so it also fixes that jpeg is found
    // before avi.
    QCOMPARE(checked, (QStringList{"jpeg", "avi"}));
    QVERIFY2(jpegCaption.contains("JPEG photos") && jpegCaption.contains(".jpg"),
             qPrintable(jpegCaption));
  }

  // A TIFF picture before a JPEG photo: the default rescue passes over it, the chosen one takes it.
  void chosenKindIsRescued() {
    const std::string tiff = TiffPicture();
    QVERIFY(!tiff.empty());
    std::string card(60 * kSector, '\0');
    // The replaced length equals the picture's length, so the card keeps its 30720 bytes. The
    // picture begins at byte 1536 and has 27 sectors, 13824 bytes, before the photo's sector.
    card.replace(3 * kSector, tiff.size(), tiff);
    // A JFIF file has these letters at offset 6, after its two markers and the segment length. The
    // other bytes of the sector stay zero here, and the letters alone are enough for the photo to
    // be found.
    card.replace(30 * kSector + 6, 4, "JFIF");
    SelectImage(card, "default");
    form->BitBtnRun->click();
    QCOMPARE(FilesIn(dir->path() / "default"), (QStringList{"0", "1.jpg"}));

    Choose({"jpeg", "avi", "tif"}, QDialogButtonBox::Ok);
    QCOMPARE(form->lbl_Kinds->text(), QString("jpeg, avi, tif"));
    // A second folder keeps the results of the two runs apart; the image chosen by SelectImage
    // stays selected.
    form->EditDirSave->setText(Path("chosen"));
    fs::create_directory(dir->path() / "chosen");
    form->BitBtnRun->click();

    // The numbers follow the order on the card, so the photo that was 1.jpg becomes 2.jpg once the
    // TIFF before it is taken.
    QCOMPARE(FilesIn(dir->path() / "chosen"), (QStringList{"0", "1.tif", "2.jpg"}));
    // Only the beginning is compared, so the rescued file may be longer than the picture.
    QVERIFY(ReadAll(dir->path() / "chosen" / "1.tif").starts_with(tiff));
  }

  void choiceIsShownAndKeptForTheNextWindow_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("scanText");
    QTest::newRow("one kind") << QStringList{"tif"} << "tif" << "tif";
    QTest::newRow("every kind") << EveryKindName() << "all" << "all";
    // The label says "none" while the text handed to the scan is empty, so the two columns can't
    // be derived from each other.
    QTest::newRow("none, the custom file on") << QStringList{} << "none" << "";
    QTest::newRow("more than the label holds")
        << QStringList{"jpeg", "avi", "mp4", "heic", "cr3", "cr2", "nef", "arw"}
        << "jpeg, avi, mp4, heic, cr3, cr2, nef, arw" << "jpeg,avi,mp4,heic,cr3,cr2,nef,arw";
  }

  void choiceIsShownAndKeptForTheNextWindow() {
    QFETCH(QStringList, names);
    QFETCH(QString, caption);
    QFETCH(QString, scanText);

    Choose(names, QDialogButtonBox::Ok);
    // The new window is built before the old one is destroyed by the assignment, so the choice
    // must already be in the settings when OK returns, not written when the window goes away.
    form = std::make_unique<app::TForm1>(Settings());

    QCOMPARE(QString::fromStdString(app::KindsText(form->ChosenKinds())), scanText);
    QCOMPARE(form->lbl_Kinds->toolTip(), caption);
    const QString shown = form->lbl_Kinds->text();
    QVERIFY(QFontMetrics(form->lbl_Kinds->font()).horizontalAdvance(shown) <=
            form->lbl_Kinds->width());
    // A caption too wide for the label is cut and ends in an ellipsis; without that last character
    // the rest must be the beginning of the full caption, as "jpeg, avi" is for "jpeg, avi…". The
    // tool tip holds the full caption either way.
    if (shown != caption) {
      QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
      QVERIFY2(caption.startsWith(shown.chopped(1)), qPrintable(shown));
    }
  }

  void cancelKeepsTheChoice() {
    // A first choice other than the default makes a cancelled dialog distinguishable from one that
    // falls back to jpeg and avi.
    Choose({"tif"}, QDialogButtonBox::Ok);

    Choose({"jpeg", "mp4"}, QDialogButtonBox::Cancel);

    QCOMPARE(form->lbl_Kinds->text(), QString("tif"));
    form = std::make_unique<app::TForm1>(Settings());
    QCOMPARE(form->lbl_Kinds->text(), QString("tif"));
  }

  // With the custom file off, OK waits for a kind; with it on, no kind is a choice, and turning
  // the custom file off after it leaves Start nothing to look for, which it says.
  void noKindNeedsTheCustomFile() {
    form->chk_Cust->setChecked(false);
    QList<bool> okEnabled;
    bool saysWhy = false;
    WhenModalShown([&](QDialog& dialog) {
      QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) box->setChecked(false);
      // OK is read twice, with no box checked and then with avi checked, which gives false and
      // true. The explaining label is looked for between the two, while nothing is chosen.
      okEnabled << ok->isEnabled();
      for (QLabel* label : dialog.findChildren<QLabel*>())
        saysWhy |= label->isVisible() && label->text() == recovery::messages::kNothingToLookFor;
      dialog.findChild<QCheckBox*>("avi")->setChecked(true);
      okEnabled << ok->isEnabled();
      dialog.reject();
    });
    form->btnKinds->click();
    QCOMPARE(okEnabled, (QList<bool>{false, true}));
    QVERIFY(saysWhy);

    // The custom file has to be on before Choose, which requires OK to be enabled even though the
    // list is empty.
    form->chk_Cust->setChecked(true);
    Choose({}, QDialogButtonBox::Ok);
    form->chk_Cust->setChecked(false);
    std::string card(8 * kSector, '\0');
    // The card does hold a photo, so the empty folder below shows that no rescue ran, not that
    // there was nothing to find.
    card.replace(2 * kSector + 6, 4, "JFIF");
    SelectImage(card, "out");
    form->BitBtnRun->click();

    QCOMPARE(Messages(), std::vector<std::string>{recovery::messages::kNothingToLookFor});
    QCOMPARE(FilesIn(dir->path() / "out"), QStringList{});
    QVERIFY(form->BitBtnRun->isEnabled());
  }

  void kindsWaitWhileARescueRuns() {
    SelectImage("", "out");
    // The file is extended to 64 GiB without writing its content, long enough for the rescue to be
    // still running when the timer fires. The 64-bit type is needed because 64 << 30 does not fit
    // an int.
    fs::resize_file(dir->path() / "card.img", std::uintmax_t{64} << 30);
    bool checked = false;
    // The timer is set before Start is clicked and fires when events are next processed, which is
    // during the rescue, as the click returns only after it. Cancel then ends the run early.
    QTimer::singleShot(0, form.get(), [&] {
      QVERIFY(!form->btnKinds->isEnabled());
      form->btnCancel->click();
      checked = true;
    });

    form->BitBtnRun->click();

    QVERIFY(checked);
    QVERIFY(form->btnKinds->isEnabled());
  }
};

int main(int argc, char** argv) {
  // The test has its own main instead of QTEST_MAIN because the window runs under the program's
  // application class. That object must exist before any widget is made.
  app::SalvorinApplication application(argc, argv);
  WindowKindsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_WindowKinds.moc"
