// The main window, driven as a person would on the offscreen platform, with drives and volumes
// served by the fake platform and the message service recording what it is asked to show.
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "../disks/DiskFixtures.h"
#include "DialogDriver.h"
#include "WindowOnFakes.h"
#include "app/SalvorinApplication.h"

using namespace salvorin;
using namespace salvorin::testing;
namespace fs = std::filesystem;

namespace {

// Serves two drives and two volumes from small files, shows the real main window on them, works
// its controls and compares their state, the recorded messages and the files written. A click on
// Start returns when the run is over, so a test that acts during a run starts a timer beforehand,
// and an answer to a modal dialog is arranged before the click that opens it. SelectImage prepares
// a rescue from an image file; VolumeBytes makes a volume of 0x5A bytes behind a boot sector.
// Folder, fakes and window are new for each test.
std::string VolumeBytes(const char* fileSystem, std::size_t sectors) {
  std::string bytes(sectors * 512, '\x5a');
  // The file system's name stands at byte 82 of a FAT32 boot sector and at byte 54 of a FAT12 or
  // FAT16 one. Comparing through std::string compares the text, not the pointers.
  const Sector boot = fileSystem == std::string("FAT32") ? BootSector(82, "FAT32")
                                                          : BootSector(54, fileSystem);
  bytes.replace(0, 512, std::string(boot.begin(), boot.end()));
  return bytes;
}

QStringList Items(QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

}  // namespace

// QObject has to be the first base, as moc requires. Qt Test runs the private slots that take no
// arguments, with init before and cleanup after each; the functions under plain private are
// helpers.
class WindowTest : public QObject, private WindowOnFakes {
  Q_OBJECT

 private:
  QString Path(const char* name) { return QString::fromStdString(*dir / name); }

  // Leaves the window ready to start a rescue: image chosen, output folder present and empty of
  // results. The file must exist before its path is entered, because the window reads its size
  // then.
  void SelectImage(const std::string& bytes) {
    WriteAll(*dir / "card.img", bytes);
    form->rbFileMirrorFlashDisk->click();
    form->JvFilenameEdit1->setText(Path("card.img"));
    fs::create_directory(dir->path() / "out");
    form->EditDirSave->setText(Path("out"));
  }

 private slots:
  void init() {
    // The expected texts group digits with commas, as in 8,225,280, so the locale is fixed before
    // the window is built.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    MakeFakes();
    WriteAll(*dir / "d0", std::string(4096, '\0'));
    WriteAll(*dir / "e", VolumeBytes("FAT32", 200));
    WriteAll(*dir / "f", VolumeBytes("FAT16", 100));
    // The listed size comes from the geometry, not from the 4096-byte file: 1 * 255 * 63 is 16,065
    // sectors, times 512 is 8,225,280 bytes. The next drive has 2 in the first place and so
    // doubles both. Number 1 is left out, so the list must cope with a gap.
    fake->AddPhysicalDrive(0, {*dir / "d0", FakeGeometry{1, 12, 255, 63, 512}});
    fake->AddPhysicalDrive(2, {*dir / "d0", FakeGeometry{2, 12, 255, 63, 512}});
    // 102,400 is the file's true length, 200 sectors of 512 bytes; F has 100 sectors, 51,200
    // bytes.
    fake->AddVolume('E', {*dir / "e", platform::DRIVE_REMOVABLE, "DATA", 102400, 0});
    fake->AddVolume('F', {*dir / "f", platform::DRIVE_FIXED, "", 51200, 0});
    // 1 TiB, more than the largest source used here, so free space does not get in the way of a
    // run.
    fake->SetFreeSpace(std::int64_t{1} << 40);
    // Comes last, because the window fills its drive lists while it is being built.
    ShowWindow();
  }

  void cleanup() { TearDown(); }

  void listsShowEveryDriveThatOpensAndNothingSelected() {
    QCOMPARE(Items(form->cbbPhysDrive),
             (QStringList{"0: Not model name ,Size:8,225,280 ,Sectors: 16,065",
                          "2: Not model name ,Size:16,450,560 ,Sectors: 32,130"}));
    // The sector count shown, 5,000, is not the size divided by 512, which would be 200 for E and
    // 100 for F; the two figures are independent.
    QCOMPARE(Items(form->cbbLogicalDrive),
             (QStringList{"E: FAT32,  Type:Removable,  Size:102,400 ,Sectors: 5,000  ,DiskLabel: DATA",
                          "F: FAT16,  Type:Fixed,  Size:51,200 ,Sectors: 5,000  ,DiskLabel: "}));
    QCOMPARE(form->cbbPhysDrive->currentText(), QString());
    QCOMPARE(form->cbbLogicalDrive->currentText(), QString());
  }

  void opensAsDesigned() {
    QCOMPARE(form->windowTitle(), QString("Salvorin (Jpeg , AVI)"));
    QCOMPARE(form->pgc_1->currentIndex(), 0);
    // At the start no source button is checked, yet the logical drives' list is enabled and the
    // physical drives' is not. The first change of a selection replaces this state, as
    // sourceChoiceDecidesStart shows.
    QVERIFY(!form->cbbPhysDrive->isEnabled());
    QVERIFY(form->cbbLogicalDrive->isEnabled());
    QVERIFY(!form->JvFilenameEdit1->isEnabled());
    QVERIFY(!form->BitBtnRun->isEnabled());
    QCOMPARE(form->lblSize->text(), QString());
    QCOMPARE(form->LabelCount->text(), QString());
    QCOMPARE(form->edtJpeg->value(), 5);
    QCOMPARE(form->edtAVI->maximum(), 1000);
    QCOMPARE(form->edtMaskHex->text(), QString("D0CF11E0A1B11AE1"));
    QVERIFY(form->chk_Cust->isChecked());
    SaveShot(*form, "window_rescue");
  }

  // A control added to a designed page sits inside it, clear of every other control in sight.
  void VerifyInFreeSpace(QWidget* added) {
    // Qt Test does not run this slot as a test of its own, since it takes an argument.
    QWidget* page = added->parentWidget();
    // Controls on a page that is not current are not visible, and the loop below would pass over
    // them.
    form->pgc_1->setCurrentWidget(page);
    // Both rectangles are in the page's coordinates. A failed check returns from this helper
    // alone, so the calling loop goes on to the next control, with the test already marked as
    // failed.
    QVERIFY2(page->rect().contains(added->geometry()), qPrintable(added->objectName()));
    // Direct children share the page's coordinates; the geometry of anything nested deeper is
    // relative to another parent and could not be compared.
    for (QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (other != added && other->isVisible())
        QVERIFY2(!other->geometry().intersects(added->geometry()),
                 qPrintable(other->metaObject()->className()));
  }

  void addedSettingsStartUncheckedInFreeSpace() {
    const std::pair<QCheckBox*, QString> settings[] = {
        {form->chk_SkipRescue, "Skip unreadable sectors"},
        {form->chk_SkipImage, "Skip unreadable sectors"},
        {form->chk_WholeFiles, "Whole files"},
        {form->chk_OriginalNames, "Original names"}};
    for (const auto& [check, caption] : settings) {
      QCOMPARE(check->text(), caption);
      QVERIFY(!check->isChecked());
      QVERIFY(check->isEnabled());
      VerifyInFreeSpace(check);
    }
    // These have no checked state to test, so just their place is checked.
    for (QWidget* added : std::initializer_list<QWidget*>{form->btnKinds, form->lbl_Kinds,
                                                          form->btnRescuedFiles})
      VerifyInFreeSpace(added);
  }

  // Every designed control keeps its place, and the window its size; those anchored to the right
  // keep their distance to the page's right edge. Labels fit their captions, so their corners tell.
  void designedControlsKeepTheirPlaces() {
    form->pgc_1->setCurrentIndex(0);
    QCOMPARE(form->size(), QSize(598, 427));
    // Controls anchored to the right are given in terms of the page's width W. The folder's edit
    // starts at 8 and is W - 46 wide, so it ends before W - 38; its button starts at W - 37, one
    // pixel further on.
    const int width = form->ts_1->width();
    // Places are relative to each control's own parent, so controls inside a group box have small
    // coordinates that seem to collide with those of the page.
    const std::pair<QWidget*, QRect> controls[] = {
        {form->rbPhysicalDrive, {8, 8, 164, 17}},
        {form->cbbPhysDrive, {8, 31, width - 20, 21}},
        {form->rbLogicalDrive, {8, 68, 164, 17}},
        {form->cbbLogicalDrive, {8, 91, width - 20, 21}},
        {form->rbFileMirrorFlashDisk, {8, 128, 164, 17}},
        {form->JvFilenameEdit1, {8, 156, width - 20, 21}},
        {form->Bevel1, {8, 190, 564, 3}},
        {form->EditDirSave, {8, 222, width - 46, 21}},
        {form->SpeedButton2, {width - 37, 221, 23, 22}},
        {form->grpMaxSize, {8, 248, 283, 54}},
        {form->edtJpeg, {53, 18, 51, 21}},
        {form->edtAVI, {209, 16, 51, 21}},
        {form->grpCust, {317, 249, 212, 64}},
        {form->chk_Cust, {3, 16, 38, 17}},
        {form->edtMaskHex, {57, 14, 121, 21}},
        {form->edt_Ext, {37, 37, 44, 21}},
        {form->spin_Cust, {117, 40, 51, 21}},
        {form->rzAni_1, {9, 306, 16, 16}},
        {form->progrs_1, {30, 306, 128, 16}},
        {form->BitBtnRun, {9, 324, 150, 25}},
        {form->btnCancel, {9, 349, 150, 25}}};
    for (const auto& [control, place] : controls)
      QVERIFY2(control->geometry() == place, qPrintable(control->metaObject()->className()));
    // Just the top left corner is compared, since a label's size depends on the font.
    const std::pair<QWidget*, QPoint> labels[] = {
        {form->lblFileMirrorFlashDisk, {194, 137}}, {form->Label2, {317, 137}},
        {form->lblSize, {343, 137}},                {form->Label3, {8, 204}},
        {form->lblJpeg, {21, 23}},                  {form->lblMB, {110, 20}},
        {form->lblAVI, {186, 20}},                  {form->Label1, {262, 20}},
        {form->lbl_1, {184, 16}},                   {form->lbl_Ext, {8, 40}},
        {form->Label5, {174, 43}},                  {form->Label4, {243, 314}},
        {form->lbl_MaxSize, {310, 333}},            {form->lbl_Count, {310, 352}}};
    // The cast is unchecked, so the table may hold nothing but labels.
    for (const auto& [label, corner] : labels)
      QVERIFY2(label->pos() == corner, qPrintable(static_cast<QLabel*>(label)->text()));
    // Right-aligned: they keep their right edge.
    QCOMPARE(form->lbl_MSz->geometry().right(), 303);
    // QRect::right() is the last pixel inside, so 303 leaves pixels 304 to 309 free before the
    // values that start at 310.
    QCOMPARE(form->lbl_Cnt->geometry().right(), 303);
  }

  void sourceChoiceDecidesStart() {
    form->cbbLogicalDrive->setCurrentIndex(0);  // no radio checked: everything off
    QVERIFY(!form->cbbLogicalDrive->isEnabled());
    QVERIFY(!form->BitBtnRun->isEnabled());

    form->rbPhysicalDrive->click();
    // With a source button checked, a change of drive keeps the list enabled, unlike the change
    // above.
    form->cbbPhysDrive->setCurrentIndex(1);
    QVERIFY(form->cbbPhysDrive->isEnabled());
    QVERIFY(!form->BitBtnRun->isEnabled());  // no output folder yet
    // An empty name gives the test's own folder, which exists.
    form->EditDirSave->setText(Path(""));
    QVERIFY(form->BitBtnRun->isEnabled());
    QCOMPARE(form->F_ReadDATA, recovery::TReadDATA::rdHardDisk);

  }

  // On "Rescue" the three source buttons are one group; on "Disk to file" the two drive buttons
  // are, while "File Mirror Flash Disk" keeps its state on "Rescue".
  void sourceRadioButtonsFormOneGroupPerPage() {
    // Reads the buttons anew at each call, in the order physical, logical, file.
    const auto checked = [this] {
      return QList<bool>{form->rbPhysicalDrive->isChecked(), form->rbLogicalDrive->isChecked(),
                         form->rbFileMirrorFlashDisk->isChecked()};
    };
    form->rbPhysicalDrive->click();
    form->rbFileMirrorFlashDisk->click();
    QCOMPARE(checked(), (QList<bool>{false, false, true}));
    QCOMPARE(form->F_ReadDATA, recovery::TReadDATA::rdFile);
    QVERIFY(form->JvFilenameEdit1->isEnabled());
    QVERIFY(!form->cbbPhysDrive->isEnabled());
    form->rbFileMirrorFlashDisk->click();  // a checked radio button stays checked
    QCOMPARE(checked(), (QList<bool>{false, false, true}));

    form->pgc_1->setCurrentIndex(1);
    form->rbLogicalDrive->click();
    // The file button stayed behind on the first page, so the click on a drive button did not
    // clear it.
    QCOMPARE(checked(), (QList<bool>{false, true, true}));
    form->rbPhysicalDrive->click();
    QCOMPARE(checked(), (QList<bool>{true, false, true}));

    // Back on "Rescue" two are checked until the next click; the first checked decides.
    form->pgc_1->setCurrentIndex(0);
    // Choosing a drive makes the window look at the buttons again while both are checked.
    form->cbbPhysDrive->setCurrentIndex(0);
    QCOMPARE(form->F_ReadDATA, recovery::TReadDATA::rdHardDisk);
    form->rbLogicalDrive->click();
    // One click on this page clears both of the others, so the three are a single group again.
    QCOMPARE(checked(), (QList<bool>{false, true, false}));
    QCOMPARE(form->F_ReadDATA, recovery::TReadDATA::rdLogicDisk);
  }

  void imageSizeInKilobytes_data() {
    // Qt Test pairs this table with imageSizeInKilobytes by the _data ending and runs that test
    // once for each row, with its own init and cleanup.
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("shown");
    // The size is divided by 1000 and the rest dropped: 1500 gives 1 and 2500000 gives 2,500. For
    // 999 the quotient is 0, which is shown as no digit at all, leaving the space before the unit.
    QTest::newRow("999") << 999 << " Kbyte";
    QTest::newRow("1500") << 1500 << "1 Kbyte";
    QTest::newRow("2500000") << 2500000 << "2,500 Kbyte";
  }

  void imageSizeInKilobytes() {
    QFETCH(int, bytes);
    QFETCH(QString, shown);
    SelectImage(std::string(static_cast<std::size_t>(bytes), 'x'));
    QCOMPARE(form->lblSize->text(), shown);
    QCOMPARE(form->F_ReadDATA, recovery::TReadDATA::rdFile);
    QVERIFY(form->BitBtnRun->isEnabled());
  }

  void pageSwitchMovesAndResetsTheSharedControls() {
    SelectImage(std::string(600, 'x'));
    // Values other than the reset ones, so that the reset after the page switch can be seen.
    form->lbl_Count->setText("123");
    form->progrs_1->setValue(40);

    form->pgc_1->setCurrentIndex(1);

    // There is one set of these controls; switching pages gives them a new parent instead of
    // showing a second set.
    for (QWidget* shared : std::initializer_list<QWidget*>{
             form->rbPhysicalDrive, form->cbbPhysDrive, form->rbLogicalDrive,
             form->cbbLogicalDrive, form->progrs_1, form->rzAni_1, form->BitBtnRun,
             form->btnCancel, form->lbl_MSz, form->lbl_MaxSize, form->lbl_Cnt, form->lbl_Count})
      QCOMPARE(shared->parentWidget(), form->ts_2);
    QCOMPARE(form->progrs_1->value(), 0);
    QCOMPARE(form->lbl_Count->text(), QString("0"));
    QCOMPARE(form->lbl_MaxSize->text(), QString("0"));
    // The width follows the page they moved to, with the same margin of 20 as on the first page.
    QCOMPARE(form->cbbPhysDrive->geometry(), QRect(8, 31, form->ts_2->width() - 20, 21));
    form->edt_FileNameStore->setText(Path("disk.img"));
    QVERIFY(form->BitBtnRun->isEnabled());  // a name alone enables Start here
    SaveShot(*form, "window_disk_to_file");

    // Going back returns the shared controls, while the first page's own edits have kept their
    // text.
    form->pgc_1->setCurrentIndex(0);
    QCOMPARE(form->BitBtnRun->parentWidget(), form->ts_1);
    QCOMPARE(form->EditDirSave->text(), Path("out"));
    QCOMPARE(form->JvFilenameEdit1->text(), Path("card.img"));
  }

  void startRescuesFromTheImage() {
    std::string image(40 * 512, '\0');
    // A JPEG file of this kind has the text JFIF at its byte 6, so a photo seems to start at
    // sector 3. Nothing else is found after it.
    image.replace(3 * 512 + 6, 4, "JFIF");
    SelectImage(image);

    form->BitBtnRun->click();

    QCOMPARE(Messages(), std::vector<std::string>{"Finish: End rescue file"});
    // The photo runs from sector 3 to the end of the 40-sector image: 37 sectors, 18,944 bytes.
    QCOMPARE(fs::file_size(dir->path() / "out" / "1.jpg"), std::uintmax_t{37 * 512});
    QCOMPARE(form->LabelCount->text(), QString("1"));
    // The whole image in bytes, 40 * 512, not the size of the photo.
    QCOMPARE(form->lbl_MaxSize->text(), QString("20,480"));
    QCOMPARE(form->progrs_1->value(), 100);
    QVERIFY(!form->F_bIsWork);
    QVERIFY(form->BitBtnRun->isEnabled());
  }

  void busyWindowKeepsItsPageRefusesStartAndCancels() {
    SelectImage("");
    // 64 << 30 bytes are 64 GiB. The added part reads as zeros, and a file system with sparse
    // files stores almost none of it.
    fs::resize_file(dir->path() / "card.img", std::uintmax_t{64} << 30);  // long enough to act in
    bool checked = false;
    // The timer is queued before the click and fires when the running rescue lets events through,
    // so this code runs inside the click below. Naming the form as context drops the call if the
    // form is gone.
    QTimer::singleShot(0, form.get(), [&] {
      QVERIFY(form->F_bIsWork);
      QVERIFY(!form->BitBtnRun->isEnabled());
      QVERIFY(!form->rbPhysicalDrive->isEnabled());
      QVERIFY(!form->chk_OriginalNames->isEnabled());
      form->pgc_1->setCurrentIndex(1);
      // The switch is undone at once, so the page of the running operation stays in front.
      QCOMPARE(form->pgc_1->currentIndex(), 0);
      SaveShot(*form, "window_rescue_busy");
      // Comes last, as the checks above need the run to be still going.
      form->btnCancel->click();
      checked = true;
    });

    form->BitBtnRun->click();

    // Without this flag a run that handled no events would skip the checks in the timer and still
    // pass.
    QVERIFY(checked);
    QCOMPARE(Messages(), std::vector<std::string>{"Cancel rescue"});
    QVERIFY(form->BitBtnRun->isEnabled());
    QVERIFY(form->rbPhysicalDrive->isEnabled());
  }

  // A folder chosen or cancelled during a run decides Start for after it, and touches nothing else.
  void folderChoiceWhileBusyLeavesTheSelectorsAsTheyWere() {
    SelectImage("");
    fs::resize_file(dir->path() / "card.img", std::uintmax_t{64} << 30);
    // Start is left out on purpose of this list, because the choice of folder does change it.
    const auto enabledStates = [this] {
      QList<bool> states;
      for (QWidget* control : std::initializer_list<QWidget*>{
               form->rbPhysicalDrive, form->rbLogicalDrive, form->rbFileMirrorFlashDisk,
               form->cbbPhysDrive, form->cbbLogicalDrive, form->JvFilenameEdit1,
               form->edt_FileNameStore})
        states << control->isEnabled();
      return states;
    };
    // Taken before the run, which disables the selectors; they must come back to exactly this.
    const QList<bool> before = enabledStates();
    QTimer::singleShot(0, form.get(), [&] {
      // The answer is arranged first, because the click does not return until the chooser closes.
      // Cancelling empties the folder, so the second round cancels with an empty folder where the
      // first had a chosen one.
      WhenModalShown([](QDialog& chooser) { chooser.reject(); });
      form->SpeedButton2->click();
      WhenModalShown([](QDialog& chooser) { chooser.reject(); });
      form->SpeedButton2->click();
      // Two folder choices during the run must not have enabled the selectors early.
      QVERIFY(!form->rbPhysicalDrive->isEnabled());
      form->btnCancel->click();
    });

    form->BitBtnRun->click();

    QCOMPARE(Messages(), std::vector<std::string>{"Cancel rescue"});
    QCOMPARE(enabledStates(), before);
    QVERIFY(!form->BitBtnRun->isEnabled());  // the folder is empty now
  }

  void rateAndTimeLeftShowWhileTheRescueRuns() {
    SelectImage("");
    fs::resize_file(dir->path() / "card.img", std::uintmax_t{64} << 30);
    QString shown;
    QTimer watch;
    // Looks every 20 ms until the label appears. The text is copied before the cancel, since the
    // label is hidden once the run ends.
    connect(&watch, &QTimer::timeout, form.get(), [&] {
      if (!form->lbl_RateRescue->isVisible()) return;
      shown = form->lbl_RateRescue->text();
      form->btnCancel->click();
    });
    watch.start(20);

    form->BitBtnRun->click();

    // Matches for example "85.3 MB/s, 12:05 left": one decimal for the rate, digits and colons for
    // the time.
    QVERIFY2(QRegularExpression("^[0-9]+\\.[0-9] MB/s, [0-9:]+ left$").match(shown).hasMatch(),
             qPrintable(shown));
    QVERIFY(!form->lbl_RateRescue->isVisible());
  }

  // A real card with a stray JPEG signature before noise: the window of rescued files opens when
  // the rescue ends and shows what the check found.
  void rescuedFilesWindowShowsWhatTheCheckFound() {
    const std::string card = *dir / "card.img";
    // SALVORIN_FIXTURES has to be set: a std::string cannot be built from the null pointer that
    // getenv returns otherwise.
    const std::string make = std::string(std::getenv("SALVORIN_FIXTURES")) + "/make_card_image.sh " +
                             card + " 34 --photos 5 --clips 1 --photo-kib 20-60 --clip-kib 100-150";
    QCOMPARE(std::system((make + " >/dev/null").c_str()), 0);
    // Three sectors of filler with JFIF at byte 6: enough to be taken for the start of a photo,
    // with no picture behind it.
    std::string stray(3 * 512, '\x5a');
    stray.replace(6, 4, "JFIF");
    // The card is read into memory before SelectImage writes the longer image over the same file.
    SelectImage(ReadAll(card) + stray);
    QVERIFY(!form->rescuedFiles->isVisible());

    form->BitBtnRun->click();

    app::RescuedFilesWindow& window = *form->rescuedFiles;
    QVERIFY(window.isVisible());
    window.Model().WaitForWorkers();
    // Five photos, one clip and the stray signature.
    QCOMPARE(window.Model().rowCount(), 7);
    QCOMPARE(window.counts->text(),
             QString("Photos: 5 whole, 0 damaged, 1 not pictures\n"
                     "Clips: 1 whole, 0 damaged, 0 unreadable"));
    window.filter->setCurrentIndex(window.filter->findText("Not pictures"));
    QCOMPARE(window.list->model()->rowCount(), 1);
    // The stray stands at the end of the image, so it is the seventh file found.
    QCOMPARE(window.list->model()->index(0, 0).data().toString(), QString("7.jpg\nnot a picture"));
    // Back to the first entry of the filter, which shows the files from 1.jpg on again.
    window.filter->setCurrentIndex(0);
    window.grab();  // asks for the thumbnails in sight
    window.Model().WaitForWorkers();
    QCOMPARE(window.list->model()->index(0, 0).data().toString(), QString("1.jpg\nwhole"));
    QVERIFY(!window.list->model()->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().isNull());
    QTest::qWait(100);  // the list lays the thumbnails out
    SaveShot(window, "rescued_files");

    fake->KeepShellClosed();
    const QModelIndex first = window.list->model()->index(0, 0);
    // The centre is in the viewport's coordinates, so the mouse events below go to the viewport
    // and not to the list itself.
    const QPoint onFirst = window.list->visualRect(first).center();
    QTest::mouseClick(window.list->viewport(), Qt::LeftButton, {}, onFirst);
    QTest::mouseDClick(window.list->viewport(), Qt::LeftButton, {}, onFirst);
    window.openFolder->click();
    // Two entries in this order: the double click opened the photo, the button its folder. The
    // single click before them opened nothing.
    QCOMPARE(fake->shellOpened, (std::vector<std::string>{"OPEN " + (*dir / "out/1.jpg"),
                                                           "OPEN " + (*dir / "out")}));
  }

  // A FAT16 card that mkfs.vfat made and mtools wrote: its photos take the names its directories
  // hold when the box is checked, and the rescued files' window shows them.
  void originalNamesAreTakenWhenChecked() {
    const std::string card = *dir / "named.img";
    const std::string make = "python3 " + std::string(std::getenv("SALVORIN_FIXTURES")) +
                             "/named_card.py fat16 " + card + " 2>/dev/null";
    const int made = std::system(make.c_str());
    // std::system returns a wait status, so the exit code has to be taken out of it. The script
    // uses 77 for missing tools, and this must be looked at before any other failure fails the
    // test.
    if (WIFEXITED(made) && WEXITSTATUS(made) == 77) QSKIP("mkfs.vfat or mtools is missing");
    QCOMPARE(made, 0);
    SelectImage(ReadAll(card));
    form->chk_Cust->setChecked(false);
    form->BitBtnRun->click();
    // With the box unchecked the files carry just their number.
    QVERIFY(QDir(Path("out")).entryList(QDir::Files).contains("1.jpg"));

    // Files of the first run would otherwise still be there and blur what the second one wrote.
    fs::remove_all(dir->path() / "out");
    fs::create_directory(dir->path() / "out");
    form->chk_OriginalNames->setChecked(true);
    form->BitBtnRun->click();

    const QStringList files = QDir(Path("out")).entryList(QDir::Files);
    // The number stays in front of the name on the card, so equal names from different folders
    // cannot clash.
    QVERIFY2(files.contains("1 IMG_0001.JPG"), qPrintable(files.join(", ")));
    QVERIFY2(files.contains("3 _MG_0003.JPG"), qPrintable(files.join(", ")));
    app::RescuedFilesWindow& window = *form->rescuedFiles;
    window.Model().WaitForWorkers();
    const QModelIndex first = window.list->model()->index(0, 0);
    // The window shows the card's name without the number; the tooltip adds the folders it lay in.
    QCOMPARE(first.data().toString(), QString("IMG_0001.JPG\nwhole"));
    QVERIFY(first.data(Qt::ToolTipRole).toString().endsWith("DCIM/100CANON/IMG_0001.JPG"));
  }

  void closingDuringAnOperationCancelsItFirst() {
    SelectImage("");
    fs::resize_file(dir->path() / "card.img", std::uintmax_t{64} << 30);
    // Closes the window from inside the run, while the click below is still waiting for it to end.
    QTimer::singleShot(0, form.get(), [&] { form->close(); });

    form->BitBtnRun->click();

    QCOMPARE(Messages(), std::vector<std::string>{"Cancel rescue"});
    QVERIFY(!form->isVisible());
  }

  void diskToFileWhileBusyKeepsItsPage() {
    // One sector is enough for the boot sector; the rest of the 64 GiB reads as zeros.
    WriteAll(*dir / "big", VolumeBytes("FAT32", 1));
    fs::resize_file(dir->path() / "big", std::uintmax_t{64} << 30);
    fake->AddVolume('G', {*dir / "big", platform::DRIVE_FIXED, "BIG", std::int64_t{64} << 30, 0});
    // The lists were filled when the window was built, so they are filled again to take in G,
    // which becomes the third entry, index 2.
    form->FormCreate();
    form->pgc_1->setCurrentIndex(1);
    form->rbLogicalDrive->click();
    form->cbbLogicalDrive->setCurrentIndex(2);
    form->edt_FileNameStore->setText(Path("disk.img"));
    QTimer::singleShot(0, form.get(), [&] {
      // The busy page is the second one here, so the refused switch must lead back to 1.
      form->pgc_1->setCurrentIndex(0);
      QCOMPARE(form->pgc_1->currentIndex(), 1);
      SaveShot(*form, "window_disk_to_file_busy");
      form->btnCancel->click();
    });

    form->BitBtnRun->click();

    QCOMPARE(Messages(), std::vector<std::string>{"Cancel operation \"Disk to File\""});
    // 5,000 sectors of 512 bytes, the count the list shows for volumes with this boot sector, and
    // not the 64 GiB behind the volume.
    QCOMPARE(fs::file_size(dir->path() / "disk.img"), std::uintmax_t{5120000});
  }

  void diskToFileCopiesTheChosenVolume() {
    form->pgc_1->setCurrentIndex(1);
    form->rbLogicalDrive->click();
    form->cbbLogicalDrive->setCurrentIndex(0);
    form->edt_FileNameStore->setText(Path("disk.img"));

    form->BitBtnRun->click();

    QCOMPARE(Messages(), std::vector<std::string>{"Finish: Disc copy to file"});
    // The copy must match the volume in length as well as content, 102,400 bytes.
    QVERIFY(ReadAll(*dir / "disk.img") == ReadAll(*dir / "e"));
    // Copying a volume rescues no files, so their count stays at 0.
    QCOMPARE(form->LabelCount->text(), QString("0"));
  }

  void diskToFileSkippingUnreadableSectorsMapsThemBesideTheImage() {
    // Byte 3584 is the start of sector 7, counting from 0; the path is the device name under which
    // the window opens volume E.
    fake->FailReadsAt("\\\\.\\E:", 7 * 512);
    form->pgc_1->setCurrentIndex(1);
    form->rbLogicalDrive->click();
    form->cbbLogicalDrive->setCurrentIndex(0);
    form->edt_FileNameStore->setText(Path("disk.img"));
    form->chk_SkipImage->setChecked(true);
    // Fires during the run, when the choice can no longer be changed.
    QTimer::singleShot(0, form.get(), [&] { QVERIFY(!form->chk_SkipImage->isEnabled()); });

    form->BitBtnRun->click();

    // The message uses the singular for one sector and names it by its number.
    QCOMPARE(Messages(), std::vector<std::string>{
                             "Finish: Disc copy to file\n"
                             "1 unreadable sector was read as zeros, sector 7"});
    QVERIFY(form->lbl_UnreadImage->isVisible());
    QCOMPARE(form->lbl_UnreadImage->text(), QString("Unreadable sectors: 1"));
    // The map takes the image's full name with .map added.
    QVERIFY(fs::exists(dir->path() / "disk.img.map"));
    QVERIFY(form->chk_SkipImage->isEnabled());
  }

  void diskToFileWithTheImageChosenSaysSoInTheStandardBox() {
    // An image file is no source for the second page, so Start there has a name to write to but no
    // drive to read.
    SelectImage(std::string(512, 'x'));
    form->pgc_1->setCurrentIndex(1);
    form->edt_FileNameStore->setText(Path("disk.img"));
    QString shown;
    // The cast relies on the modal dialog being a QMessageBox. The text is copied before the box
    // is accepted and goes away.
    WhenModalShown([&](QDialog& box) {
      shown = static_cast<QMessageBox&>(box).text();
      box.accept();
    });

    form->BitBtnRun->click();

    QCOMPARE(shown, QString("Error initianalize source data "));
    // Shows that the text did not go through the message service.
    QVERIFY(dlg->messages.empty());
  }

  void errorLeavingAHandlerIsShownAndTheWindowStaysUsable() {
    // A folder in the image's place exists but cannot be read as a file, so choosing it as the
    // source fails.
    fs::create_directory(dir->path() / "folder.img");
    form->JvFilenameEdit1->setText(Path("folder.img"));  // no radio yet: nothing opens it
    QString shown;
    WhenModalShown([&](QDialog& box) {
      shown = static_cast<QMessageBox&>(box).text();
      box.accept();
    });

    // A mouse event travels through the application's event delivery, as a person's click does;
    // click() would call the handler straight from this test.
    QTest::mouseClick(form->rbFileMirrorFlashDisk, Qt::LeftButton, {}, QPoint(8, 8));

    QVERIFY2(shown.contains(Path("folder.img")), qPrintable(shown));
    QVERIFY(form->isVisible());
  }

  void fileNameEditsDiscardKeyDowns() {
    QLineEdit* edit = form->edt_FileNameStore->edit();
    edit->setText("card.img");
    edit->setCursorPosition(4);
    // Delete at position 4 would remove the dot and Left would move to 3; both must do nothing.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Left);
    QCOMPARE(edit->text(), QString("card.img"));
    QCOMPARE(edit->cursorPosition(), 4);
    // Characters still arrive and go in at the cursor, between "card" and ".img".
    QTest::keyClicks(edit, "X");
    QCOMPARE(edit->text(), QString("cardX.img"));

  }

  void folderBrowserWithoutADesktopFolderStartsAtHome() {
    // Kept so that both variables can be put back for the tests that follow.
    const QByteArray home = qgetenv("HOME");
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    // The test's folder serves as a home without a desktop folder. XDG_CONFIG_HOME goes too, as it
    // could still lead to the user's own folder settings.
    qputenv("HOME", dir->path().c_str());
    qunsetenv("XDG_CONFIG_HOME");
    // A starting value that tells a chooser which never opened from one that opened with an empty
    // field.
    QString startedIn = "none";
    QString prefilled = "none";
    WhenModalShown([&](QDialog& chooser) {
      startedIn = static_cast<QFileDialog&>(chooser).directory().absolutePath();
      // fileNameEdit is the object name of the line edit in Qt's own file dialog; a native dialog
      // would have no such child.
      prefilled = chooser.findChild<QLineEdit*>("fileNameEdit")->text();
      // With nothing typed in, accepting takes the folder shown. A prefilled name is refused, and
      // the checks below then fail.
      if (prefilled.isEmpty()) chooser.accept(); else chooser.reject();
    });

    form->SpeedButton2->click();

    // Put back before the checks, because a failed check leaves the function at once.
    qputenv("HOME", home);
    // qgetenv gives a null array for a variable that was not set, which differs from one set to
    // nothing.
    if (!configHome.isNull()) qputenv("XDG_CONFIG_HOME", configHome);
    const QString homeFolder = QString::fromStdString(dir->path().string());
    QCOMPARE(startedIn, homeFolder);
    QCOMPARE(prefilled, QString());
    QCOMPARE(form->EditDirSave->text(), homeFolder);
  }

  void cancelledFolderChoiceLeavesTheFolderEmpty() {
    SelectImage(std::string(600, 'x'));
    QVERIFY(form->BitBtnRun->isEnabled());
    WhenModalShown([](QDialog& chooser) { chooser.reject(); });

    form->SpeedButton2->click();

    // Cancelling does not keep the earlier choice: the folder set by SelectImage is gone, and
    // Start is disabled with it.
    QCOMPARE(form->EditDirSave->text(), QString());
    QVERIFY(!form->BitBtnRun->isEnabled());
  }
};

// The application object must exist before init builds the first window.
int main(int argc, char** argv) {
  app::SalvorinApplication application(argc, argv);
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_Window.moc"
