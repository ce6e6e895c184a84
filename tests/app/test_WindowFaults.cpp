// The window stopped in the middle of an operation, on the offscreen platform: Cancel at the first
// sector, inside a rescued file and after the last sector, and the window closed inside a rescued
// file and inside an imaging. After each, every file written holds exactly the bytes of the
// source up to where the run stopped, none is left open, the message says what happened, and
// nothing is reported finished that was not. Rescues read an image of real photos through the
// real platform layer; the imaging reads a volume that the fake platform serves from a file.
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "Noise.h"
#include "../disks/DiskFixtures.h"
#include "FakePlatform.h"
#include "RecordingDlg.h"
#include "TempDir.h"
#include "app/SalvorinApplication.h"
#include "app/Unit1.h"
#include "dialogs/lzkrDlg.h"

using namespace salvorin;
using namespace salvorin::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSector = 512;
constexpr std::int64_t kChunk = 5120000;  // the imaging copies in chunks of this size

// Real photos, each padded to whole sectors, as cardgen.py makes them.
std::vector<std::string> Photos(const TempDir& dir, int count) {
  const std::string image = dir / "photos.img";
  const std::string make = "python3 " + std::string(std::getenv("SALVORIN_FIXTURES")) +
                           "/cardgen.py many --count " + std::to_string(count) + " --out " + image;
  if (std::system(make.c_str()) != 0) return {};
  const std::string bytes = ReadAll(image);
  std::vector<std::string> photos;
  for (std::size_t at = 0; at < bytes.size(); at += kSector) {
    if (bytes.compare(at + 6, 4, "JFIF") == 0) photos.emplace_back();
    photos.back() += bytes.substr(at, kSector);
  }
  return photos;
}

// The files a rescue in the default mode makes of `source` when it stops after `stop` bytes: each
// hit's file runs to the next hit (the budget of 5 MB is never reached here).
std::map<std::string, std::string> FilesOf(const std::string& source, std::size_t stop) {
  std::map<std::string, std::string> files{{"0", ""}};
  std::vector<std::size_t> hits;
  for (std::size_t at = 0; at < stop; at += kSector)
    if (source.compare(at + 6, 4, "JFIF") == 0) hits.push_back(at);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const std::size_t end = i + 1 < hits.size() ? hits[i + 1] : stop;
    files[std::to_string(i + 1) + ".jpg"] = source.substr(hits[i], end - hits[i]);
  }
  return files;
}

// The files of the process open under `path`.
int OpenHandlesUnder(const fs::path& path) {
  int count = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(fd.path(), error);
    if (!error && target.string().rfind(path.string(), 0) == 0) ++count;
  }
  return count;
}

}  // namespace

// The window in a fresh folder, its messages recorded.
struct Session {
  TempDir dir;
  RecordingDlg dlg;
  dialogs::ScopedGlobalDlg dlgScope{dlg};
  app::TForm1 form{std::make_unique<QSettings>(QString::fromStdString(dir / "settings.ini"),
                                               QSettings::IniFormat)};
};

class WindowFaultsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Session> session;
  TempDir* dir = nullptr;
  app::TForm1* form = nullptr;
  // Three photos, each followed by noise that belongs to its file, over several chunks of the
  // scan; 258 sectors in all past whole runs of 256, so that the display is refreshed after the
  // last sector.
  std::string source;
  int filesChecked = 0;

  fs::path Out() const { return dir->path() / "out"; }

  std::int64_t BytesShown() const {
    QString digits = form->lbl_Count->text();
    digits.remove(QRegularExpression("[^0-9]"));
    return digits.toLongLong();
  }

  std::vector<std::string> Messages() const { return session->dlg.Texts(); }

  void StartRescue() {
    WriteAll(*dir / "card.img", source);
    form->rbFileMirrorFlashDisk->click();
    form->JvFilenameEdit1->setText(QString::fromStdString(*dir / "card.img"));
    fs::create_directory(Out());
    form->EditDirSave->setText(QString::fromStdString(Out().string()));
    form->BitBtnRun->click();
  }

  // At the first display refresh once `bytes` have been read, `act` runs; returns the bytes read
  // by then.
  std::int64_t RescueActingAfter(std::int64_t bytes, const std::function<void()>& act) {
    std::int64_t actedAt = -1;
    QTimer watch;
    connect(&watch, &QTimer::timeout, form, [&] {
      if (actedAt >= 0 || !form->F_bIsWork || BytesShown() < bytes) return;
      actedAt = BytesShown();
      act();
    });
    watch.start(0);
    StartRescue();
    return actedAt;
  }

  // The output folder holds exactly `expected`, byte for byte, none of it open; the window of
  // rescued files lists every rescued file.
  void ExpectOutput(const std::map<std::string, std::string>& expected) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(Out()))
      found[entry.path().filename().string()] = ReadAll(entry.path());
    QCOMPARE(found.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
      QVERIFY2(found.count(name), name.c_str());
      QVERIFY2(found[name] == bytes, (name + " differs").c_str());
    }
    filesChecked += static_cast<int>(expected.size()) - 1;
    form->rescuedFiles->Model().WaitForWorkers();
    QCOMPARE(form->rescuedFiles->Model().rowCount(), static_cast<int>(expected.size()) - 1);
    QCOMPARE(OpenHandlesUnder(Out()), 0);
  }

 private slots:
  void initTestCase() {
    const TempDir photosDir;
    const std::vector<std::string> photos = Photos(photosDir, 3);
    QCOMPARE(photos.size(), std::size_t{3});
    source = photos[0] + Noise(700 * 1024, 1) + photos[1] + Noise(700 * 1024, 2) + photos[2];
    const std::size_t tail = (258 - source.size() / kSector % 256) % 256 + 256;
    source += Noise(tail * kSector, 3);
    QCOMPARE(source.size() / kSector % 256, std::size_t{2});
  }

  void init() {
    session = std::make_unique<Session>();
    dir = &session->dir;
    form = &session->form;
    form->show();
  }

  void cleanup() { session.reset(); }

  void cleanupTestCase() { qInfo("files checked byte for byte: %d", filesChecked); }

  // The first refresh comes at the first hit, in the first sector: its file takes that sector.
  void cancelAtTheFirstSectorKeepsIt() {
    QTimer::singleShot(0, form, [&] { form->btnCancel->click(); });

    StartRescue();

    QCOMPARE(Messages(), std::vector<std::string>{"Cancel rescue"});
    ExpectOutput(FilesOf(source, kSector));
    QVERIFY(form->progrs_1->value() != 100);
  }

  void cancelInsideAFileKeepsItUpToTheSectorShown() {
    const std::size_t secondPhoto = source.find("JFIF", kSector) - 6;
    const std::int64_t stoppedAt =
        RescueActingAfter(secondPhoto + 64 * 1024, [&] { form->btnCancel->click(); });

    QCOMPARE(Messages(), std::vector<std::string>{"Cancel rescue"});
    QVERIFY(stoppedAt > static_cast<std::int64_t>(secondPhoto));
    ExpectOutput(FilesOf(source, stoppedAt));
    QVERIFY(form->progrs_1->value() != 100);
  }

  // Cancel pressed once the last sector is read stops nothing: the rescue is whole and says so.
  void cancelAfterTheLastSectorFinishes() {
    const auto size = static_cast<std::int64_t>(source.size());
    QCOMPARE(RescueActingAfter(size, [&] { form->btnCancel->click(); }), size);

    QCOMPARE(Messages(), std::vector<std::string>{"Finish: End rescue file"});
    ExpectOutput(FilesOf(source, source.size()));
    QCOMPARE(form->progrs_1->value(), 100);
  }

  // Closing the window cancels the rescue; the window closes once its files are closed, and the
  // window of rescued files does not open.
  void closingInsideAFileCancelsFirst() {
    const std::size_t secondPhoto = source.find("JFIF", kSector) - 6;
    const std::int64_t stoppedAt = RescueActingAfter(secondPhoto + 64 * 1024, [&] { form->close(); });

    QCOMPARE(Messages(), std::vector<std::string>{"Cancel rescue"});
    ExpectOutput(FilesOf(source, stoppedAt));
    QVERIFY(!form->isVisible());
    QVERIFY(!form->rescuedFiles->isVisible());
  }

  void closingInsideAnImagingCancelsItWithTheChunksWritten() {
    std::string drive = Noise(3 * kChunk + kSector, 4);
    const Sector boot = BootSector(82, "FAT32");
    drive.replace(0, kSector, std::string(boot.begin(), boot.end()));
    WriteAll(*dir / "drive", drive);
    FakePlatform fake;
    fake.AddVolume('G', {*dir / "drive", platform::DRIVE_REMOVABLE, "", 3 * kChunk + 512, 0});
    fake.SetFreeSpace(std::int64_t{1} << 40);
    const platform::ScopedPlatform scope(fake);
    form->FormCreate();
    form->pgc_1->setCurrentIndex(1);
    form->rbLogicalDrive->click();
    form->cbbLogicalDrive->setCurrentIndex(form->cbbLogicalDrive->findText("G:", Qt::MatchStartsWith));
    const std::string image = *dir / "copy.img";
    form->edt_FileNameStore->setText(QString::fromStdString(image));
    QTimer::singleShot(0, form, [&] { form->close(); });

    form->BitBtnRun->click();

    QCOMPARE(Messages(), std::vector<std::string>{"Cancel operation \"Disk to File\""});
    QVERIFY(ReadAll(image) == drive.substr(0, kChunk));
    ++filesChecked;
    QCOMPARE(OpenHandlesUnder(image), 0);
    QVERIFY(!form->isVisible());
    QVERIFY(form->progrs_1->value() != 100);
  }
};

int main(int argc, char** argv) {
  app::SalvorinApplication application(argc, argv);
  WindowFaultsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_WindowFaults.moc"
