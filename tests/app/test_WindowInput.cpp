// The window's fields given what a person may type or choose by mistake: empty, very long, not hex,
// out of range, negative and not ASCII. Each ends in a message that names what failed, or is not
// taken by the field at all, and nothing crashes or hangs. A line edit keeps at most 32767
// characters of a longer text, so a message names what the field holds. Names with blanks, quotes, other scripts
// and leading dashes work end to end, as output folders, images read and images written.
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "../disks/DiskFixtures.h"
#include "WindowOnFakes.h"
#include "app/SalvorinApplication.h"

using namespace salvorin;
using namespace salvorin::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSector = 512;
const QString kLong(100000, QLatin1Char('x'));

// 64 sectors of 0x5A: a JPEG at sector 3, an AVI at 20, an OLE document (the default custom
// signature) at 40.
std::string Card() {
  std::string card(64 * kSector, '\x5a');
  card.replace(3 * kSector + 6, 4, "JFIF");
  card.replace(20 * kSector, 12, std::string("RIFF\0\0\0\0AVI ", 12));
  card.replace(40 * kSector, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  return card;
}

// Every box the default error handler shows while `action` runs, each accepted as a person would.
QStringList ErrorBoxesDuring(const std::function<void()>& action) {
  QStringList shown;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&shown] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        box && box->isVisible()) {
      shown << box->text();
      box->accept();
    }
  });
  answer.start(10);
  action();
  return shown;
}

QStringList FilesIn(const fs::path& folder) {
  QStringList names;
  for (const auto& entry : fs::directory_iterator(folder))
    names << QString::fromStdString(entry.path().filename().string());
  names.sort();
  return names;
}

// Names a shell or a parser might take apart.
void AddAwkwardNames() {
  QTest::addColumn<QString>("name");
  for (const char* name : {"with blanks", "it's", "say \"hi\"", "Кириллица", "漢字", "emoji 🙂",
                           "-dash", "--dashes"})
    QTest::newRow(name) << QString::fromUtf8(name);
}

}  // namespace

class WindowInputTest : public QObject, private WindowOnFakes {
  Q_OBJECT

 private:
  QString Path(const std::string& name) { return QString::fromStdString(*dir / name); }
  fs::path Out() { return dir->path() / "out"; }

  // The card as the image to rescue, read from `imageName`, into the folder "out".
  void SelectCard(const std::string& imageName = "card.img") {
    WriteAll(*dir / imageName, Card());
    form->rbFileMirrorFlashDisk->click();
    form->JvFilenameEdit1->setText(Path(imageName));
    fs::create_directory(Out());
    form->EditDirSave->setText(QString::fromStdString(Out().string()));
  }

  // Starts the copy of the card, the volume E, into `image` on the "Disk to file" page.
  void ImageCardTo(const QString& image) {
    form->pgc_1->setCurrentIndex(1);
    form->rbLogicalDrive->click();
    form->cbbLogicalDrive->setCurrentIndex(0);
    form->edt_FileNameStore->setText(image);
    form->BitBtnRun->click();
  }

  // Replaces the spin box's text as a person would, typing or pasting, and ends the editing.
  static void Enter(QSpinBox* spin, const QString& text, bool paste) {
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(spin, Qt::Key_Delete);
    if (paste) {
      QApplication::clipboard()->setText(text);
      QTest::keyClick(spin, Qt::Key_V, Qt::ControlModifier);
    } else {
      for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, spin, Qt::Key_unknown, QString(c), {});
    }
    QTest::keyClick(spin, Qt::Key_Return);
    spin->clearFocus();
  }

 private slots:
  void init() {
    MakeFakes();
    WriteAll(*dir / "e", [] {
      std::string volume = Card();
      const Sector boot = BootSector(82, "FAT32");
      volume.replace(0, kSector, std::string(boot.begin(), boot.end()));
      return volume;
    }());
    fake->AddVolume('E', {*dir / "e", platform::DRIVE_REMOVABLE, "CARD", 64 * kSector, 0});
    fake->SetFreeSpace(std::int64_t{1} << 40);
    ShowWindow();
  }

  void cleanup() { TearDown(); }

  void emptyNamesLeaveStartDisabled() {
    SelectCard();
    form->JvFilenameEdit1->setText(QString());
    QVERIFY(!form->BitBtnRun->isEnabled());
    form->JvFilenameEdit1->setText(Path("card.img"));
    form->EditDirSave->setText(QString());
    QVERIFY(!form->BitBtnRun->isEnabled());
    form->pgc_1->setCurrentIndex(1);
    form->edt_FileNameStore->setText(QString());
    QVERIFY(!form->BitBtnRun->isEnabled());
  }

  // The size shown for the image fails to open it and says why; Start then finds no source.
  // Names in the data are of the test's folder.
  void imageThatDoesNotOpenIsNamedAndGivesNoSource_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("very long") << kLong;
    QTest::newRow("not ASCII") << "нет 漢字 🙂.img";
    QTest::newRow("negative") << "-1";
  }

  void imageThatDoesNotOpenIsNamedAndGivesNoSource() {
    QFETCH(QString, file);
    const QString name = Path(file.toStdString());
    SelectCard();
    const QStringList boxes = ErrorBoxesDuring([&] { form->JvFilenameEdit1->setText(name); });

    QCOMPARE(boxes.size(), 1);
    const QString held = form->JvFilenameEdit1->text();
    QVERIFY(name.startsWith(held));
    QVERIFY2(boxes[0].startsWith("Cannot open file \"" + held + "\". "), qPrintable(boxes[0].left(200)));
    form->BitBtnRun->click();
    QCOMPARE(Messages(), std::vector<std::string>{"Error initianalize source data "});
  }

  void outputFolderThatCannotTakeFilesIsNamed_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("very long") << kLong;
    QTest::newRow("not ASCII, missing") << "нет 漢字 🙂";
    QTest::newRow("a plain file") << "card.img";
  }

  void outputFolderThatCannotTakeFilesIsNamed() {
    QFETCH(QString, file);
    const QString folder = Path(file.toStdString());
    SelectCard();
    form->EditDirSave->setText(folder);

    form->BitBtnRun->click();

    const std::string held = form->EditDirSave->text().toStdString();
    QCOMPARE(Messages(), std::vector<std::string>{"Error create test file " + held +
                                                  platform::kPathDelimiter + "0"});
    QVERIFY(!form->F_bIsWork);
  }

  // A signature cut short at a bad character, or one that can never match, would rescue other
  // files than asked for: Start says why and writes nothing.
  void customSettingsThatCannotBeUsedAreRefused_data() {
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("message");
    const QString notHex = "The custom signature holds a character that is not a hex digit (0-9, A-F) at position ";
    QTest::newRow("not hex") << "D0CFZZ" << ".xls" << notHex + "5";
    QTest::newRow("negative") << "-1" << ".xls" << notHex + "1";
    QTest::newRow("not ASCII") << "D0Ж1" << ".xls" << notHex + "3";
    QTest::newRow("very long, not hex") << kLong << ".xls" << notHex + "1";
    QTest::newRow("very long hex") << QString(100000, QLatin1Char('A')) << ".xls"
                                   << "The custom signature is longer than a sector: at most 1024 hex digits";
    QTest::newRow("extension with a separator") << "D0CF" << "/../x"
                                                << "The extension of custom files must not hold a folder separator";
  }

  void customSettingsThatCannotBeUsedAreRefused() {
    QFETCH(QString, hex);
    QFETCH(QString, ext);
    QFETCH(QString, message);
    SelectCard();
    form->edtMaskHex->setText(hex);
    form->edt_Ext->setText(ext);

    form->BitBtnRun->click();

    QCOMPARE(Messages(), std::vector<std::string>{message.toStdString()});
    QCOMPARE(FilesIn(Out()), QStringList());
    form->chk_Cust->setChecked(false);  // off, they are not looked at
    dlg->messages.clear();
    form->BitBtnRun->click();
    QCOMPARE(Messages(), std::vector<std::string>{"Finish: End rescue file"});
    QCOMPARE(FilesIn(Out()), (QStringList{"0", "1.jpg", "2.avi"}));
  }

  // What the system defines stays: no whole pair looks for nothing, and the extension is taken as
  // typed, none included.
  void emptySignatureOrExtensionIsTakenAsTyped() {
    SelectCard();
    form->edtMaskHex->setText(QString());
    form->BitBtnRun->click();
    QCOMPARE(FilesIn(Out()), (QStringList{"0", "1.jpg", "2.avi"}));

    form->edtMaskHex->setText("D0CF11E0A1B11AE1");
    form->edt_Ext->setText(QString());
    form->BitBtnRun->click();
    QCOMPARE(FilesIn(Out()), (QStringList{"0", "1.jpg", "2.avi", "3"}));
    QCOMPARE(Messages(), (std::vector<std::string>{"Finish: End rescue file", "Finish: End rescue file"}));
  }

  // A name no file system takes fails at the first custom file, naming it and the system's reason.
  void veryLongExtensionFailsAtItsFileNamingIt() {
    SelectCard();
    form->edt_Ext->setText(kLong);

    form->BitBtnRun->click();

    const std::string name =
        Out().string() + platform::kPathDelimiter + "3" + form->edt_Ext->text().toStdString();
    QCOMPARE(Messages().size(), std::size_t{1});
    QVERIFY2(Messages()[0].starts_with("Error create rescue file " + name + ": "),
             Messages()[0].substr(0, 200).c_str());
    QCOMPARE(FilesIn(Out()), (QStringList{"0", "1.jpg", "2.avi"}));
    QVERIFY(!form->F_bIsWork);
  }

  // The budgets take only whole numbers in their range: a character that would leave it is not
  // taken, a paste that would is refused whole, and the box shows the value the rescue reads.
  void budgetsTakeOnlyNumbersInTheirRange_data() {
    QTest::addColumn<QString>("spin");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<int>("taken");
    const std::pair<const char*, int> spins[] = {{"edtJpeg", 5}, {"edtAVI", 100}, {"spin_Cust", 8}};
    for (const auto& [spin, value] : spins) {
      const QString s = spin;
      const bool jpeg = s == "edtJpeg";
      QTest::newRow(qPrintable(s + " empty")) << s << QString() << false << value;
      QTest::newRow(qPrintable(s + " negative")) << s << "-5" << false << 5;
      QTest::newRow(qPrintable(s + " zero")) << s << "0" << false << value;
      QTest::newRow(qPrintable(s + " out of range")) << s << "99999" << false << (jpeg ? 9 : 999);
      QTest::newRow(qPrintable(s + " not ASCII")) << s << "五" << false << value;
      QTest::newRow(qPrintable(s + " not whole")) << s << "1.5e3" << false << (jpeg ? 15 : 153);
      QTest::newRow(qPrintable(s + " pasted")) << s << "7" << true << 7;
      QTest::newRow(qPrintable(s + " very long, pasted")) << s << kLong << true << value;
      QTest::newRow(qPrintable(s + " very long number, pasted")) << s << QString(100000, '9') << true << value;
    }
  }

  void budgetsTakeOnlyNumbersInTheirRange() {
    QFETCH(QString, spin);
    QFETCH(QString, text);
    QFETCH(bool, paste);
    QFETCH(int, taken);
    QSpinBox* box = spin == "edtJpeg" ? form->edtJpeg : spin == "edtAVI" ? form->edtAVI : form->spin_Cust;

    Enter(box, text, paste);

    QCOMPARE(box->value(), taken);
    QCOMPARE(box->text(), QString::number(taken));
  }

  void diskToFileImageThatCannotBeCreatedIsNamed_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("very long") << kLong;
    QTest::newRow("not ASCII, folder missing") << "нет 漢字/🙂.img";
    QTest::newRow("a folder") << "";
  }

  void diskToFileImageThatCannotBeCreatedIsNamed() {
    QFETCH(QString, file);

    ImageCardTo(Path(file.toStdString()));

    QCOMPARE(Messages().size(), std::size_t{1});
    const std::string held = form->edt_FileNameStore->text().toStdString();
    QVERIFY2(Messages()[0].starts_with("Cannot create file \"" + held + "\". "),
             Messages()[0].substr(0, 200).c_str());
    QVERIFY(!form->F_bIsWork);
  }

  void rescueReadsAndWritesAnyName_data() { AddAwkwardNames(); }

  void rescueReadsAndWritesAnyName() {
    QFETCH(QString, name);
    const std::string utf8 = name.toStdString();
    SelectCard(utf8 + ".img");
    const fs::path folder = dir->path() / fs::path(std::u8string(utf8.begin(), utf8.end()));
    fs::create_directory(folder);
    form->EditDirSave->setText(QString::fromStdString(folder.string()));

    form->BitBtnRun->click();

    QCOMPARE(Messages(), std::vector<std::string>{"Finish: End rescue file"});
    QCOMPARE(FilesIn(folder), (QStringList{"0", "1.jpg", "2.avi", "3.xls"}));
    const std::string card = Card();
    QVERIFY(ReadAll(folder / "1.jpg") == card.substr(3 * kSector, 17 * kSector));
    QVERIFY(ReadAll(folder / "3.xls") == card.substr(40 * kSector));
  }

  void diskToFileWritesAnyName_data() { AddAwkwardNames(); }

  void diskToFileWritesAnyName() {
    QFETCH(QString, name);
    const QString image = Path(name.toStdString() + ".img");

    ImageCardTo(image);

    QCOMPARE(Messages(), std::vector<std::string>{"Finish: Disc copy to file"});
    QVERIFY(ReadAll(image.toStdString()) == ReadAll(*dir / "e"));
  }
};

int main(int argc, char** argv) {
  app::SalvorinApplication application(argc, argv);
  WindowInputTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_WindowInput.moc"
