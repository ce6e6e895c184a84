// The window of rescued files on files of today's kinds made at test time (heif-enc, ffmpeg) and a
// camera's RAW file from the samples: each shows a thumbnail, a clip's marked with its length;
// the same files cut, or a clip of zeros, show their class's icon, and none of them holds the
// window up. A rebuilt photo says how many pieces it came from; the counts and the filter cover
// every class.
#include <QIcon>
#include <QPixmap>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "TempDir.h"
#include "app/RescuedFilesWindow.h"
#include "app/SalvorinApplication.h"
#include "app/Thumbnails.h"

using namespace salvorin;
using namespace salvorin::testing;
using recovery::FileClass;

namespace {

// Makes sample files with shell commands, or writes damaged ones byte by byte, adds them to a
// window of rescued files, and compares the labels, decorations and counts it shows. The window's
// checks and thumbnails are made by workers, so a test waits for them before it looks. Rows follow
// the order of the Add calls, which is how a row number is matched to its file. Each test has its
// own folder and window from init.
const std::string kNoise = "convert -size 320x240 -seed 5 plasma:fractal -depth 8 ";
// Twelve seconds at 25 frames a second, 300 frames in all. With -nostdin and -y ffmpeg neither
// reads the terminal nor asks before overwriting, so the command cannot stall the test.
const std::string kClip =
    "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 12 "
    "-c:v libx264 -preset veryfast ";

struct Made {
  const char* name;
  const char* kind;
  FileClass kindClass;
  std::string maker;  // makes OUT in the test's folder
};

// Tests pick entries by number (0 the HEIC, 1 the clip, 2 the RAW file, 3 the PNG), so an entry
// put in between would shift them.
const Made kMade[] = {
    {"photo.heic", "heic", FileClass::Photo, kNoise + "p.png && heif-enc -q 60 -o OUT p.png"},
    {"clip.mp4", "mp4", FileClass::Clip, kClip + "OUT"},
    {"raw.raf", "raf", FileClass::Raw, "cp \"$SALVORIN_FIXTURES/samples/FujiFilm.raf\" OUT"},
    {"picture.png", "png", FileClass::Photo, kNoise + "OUT"},
    {"scan.tif", "tif", FileClass::Photo, kNoise + "-compress lzw OUT"},
};

// Runs the entry's command and returns the bytes of the file it made, or an empty string when the
// command fails; callers check for empty before going on.
std::string Make(const TempDir& dir, const Made& made) {
  std::string maker = made.maker;
  // The search starts again from the beginning after each replacement, so a name must not itself
  // contain OUT, or the loop would never end.
  for (std::size_t at = maker.find("OUT"); at != std::string::npos; at = maker.find("OUT"))
    maker.replace(at, 3, made.name);
  // Commands use relative names, so intermediate files such as p.png land in the test's folder
  // too.
  const std::string command = "cd '" + dir.path().string() + "' && " + maker;
  if (std::system(command.c_str()) != 0) return {};
  return ReadAll(dir / made.name);
}

// The model hands out a QPixmap for a thumbnail and a QIcon for a class's icon, so the type alone
// tells them apart.
bool ShowsThumbnail(const QModelIndex& index) {
  return index.data(Qt::DecorationRole).typeId() == QMetaType::QPixmap;
}

}  // namespace

class RescuedFilesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> dir;
  std::unique_ptr<app::RescuedFilesWindow> window;

  // Takes the name within the test's folder and gives the window the full path. Without pieces the
  // file counts as not rebuilt.
  void Add(const std::string& name, const char* kind, FileClass kindClass,
           std::vector<recovery::SourceRun> pieces = {}) {
    window->Add({*dir / name, kind, kindClass, 0, 0, std::move(pieces)});
  }

  // Every thumbnail in sight asked for and made.
  void ShowAll() {
    window->Model().Flush();
    // Painting makes the list ask for the thumbnails, so the wait has to come after it; waiting
    // first would miss that work.
    window->grab();
    window->Model().WaitForWorkers();
  }

  QModelIndex Row(int row) { return window->Model().index(row); }

 private slots:
  void init() {
    dir = std::make_unique<TempDir>();
    window = std::make_unique<app::RescuedFilesWindow>();
    // The size decides how many rows are in sight when the window is painted, and rows out of
    // sight ask for no thumbnail.
    window->resize(900, 600);
    window->Reset(QString::fromStdString(dir->path().string()));
  }
  void cleanup() {
    // The window goes before the folder that holds the files it shows.
    window.reset();
    dir.reset();
  }

  void todaysKindsShowThumbnails() {
    for (const Made& made : kMade) {
      QVERIFY2(!Make(*dir, made).empty(), made.name);
      Add(made.name, made.kind, made.kindClass);
    }
    ShowAll();
    for (int row = 0; row < window->Model().rowCount(); ++row)
      QVERIFY2(ShowsThumbnail(Row(row)), kMade[row].name);
    // The clip's mark covers the bottom of its frame, which testsrc2 draws in colours.
    const QImage clip = Row(1).data(Qt::DecorationRole).value<QPixmap>().toImage();
    // Two pixels above the bottom edge, in the middle. QColor's value runs from 0 to 255, so below
    // 100 means the dark mark and not the bright test picture.
    const QColor band = clip.pixelColor(clip.width() / 2, clip.height() - 2);
    QVERIFY2(band.value() < 100, qPrintable(band.name()));
    QCOMPARE(Row(1).data().toString(), QString("clip.mp4\nwhole"));
  }

  void cutAndZeroedFilesShowTheirClassIconsWithoutHoldingUp() {
    const std::string heic = Make(*dir, kMade[0]), clip = Make(*dir, kMade[1]),
                      raw = Make(*dir, kMade[2]);
    QVERIFY(!heic.empty() && !clip.empty() && !raw.empty());
    // The first half keeps the file's beginning, so its kind is still recognisable but its picture
    // data is incomplete.
    WriteAll(*dir / "cut.heic", heic.substr(0, heic.size() / 2));
    WriteAll(*dir / "cut.mp4", clip.substr(0, clip.size() / 2));  // its moov goes with the end
    WriteAll(*dir / "cut.raf", raw.substr(0, 2048));
    // One MiB, 1,048,576 zero bytes, with nothing of a clip in it.
    WriteAll(*dir / "zeros.mp4", std::string(1 << 20, '\0'));
    Add("cut.heic", "heic", FileClass::Photo);
    Add("cut.mp4", "mp4", FileClass::Clip);
    Add("cut.raf", "raf", FileClass::Raw);
    Add("zeros.mp4", "mp4", FileClass::Clip);
    ShowAll();
    for (int row = 0; row < 4; ++row) {
      QVERIFY2(!ShowsThumbnail(Row(row)), qPrintable(Row(row).data().toString()));
      QCOMPARE(Row(row).data(Qt::DecorationRole).typeId(), QMetaType::QIcon);
    }
    // The cut HEIC counts as damaged, while the cut RAW file and both clips count as unreadable.
    // Classes without files get no line.
    QCOMPARE(window->counts->text(), QString("Photos: 0 whole, 1 damaged, 0 not pictures\n"
                                             "RAW: 0 whole, 0 damaged, 1 unreadable\n"
                                             "Clips: 0 whole, 0 damaged, 2 unreadable"));
  }

  void countsAndFilterCoverEveryClass() {
    const Made& png = kMade[3];
    QVERIFY(!Make(*dir, png).empty());
    // Four bytes of a header and no sound, so the check finds it unreadable.
    WriteAll(*dir / "sound.wav", "RIFF");
    WriteAll(*dir / "a.xls", "x");
    Add(png.name, png.kind, png.kindClass);
    Add("sound.wav", "wav", FileClass::Sound);
    Add("a.xls", "custom", FileClass::Other);
    // The counts and labels need the checks but no thumbnails, so nothing is painted here.
    window->Model().WaitForWorkers();
    QCOMPARE(window->counts->text(), QString("Photos: 1 whole, 0 damaged, 0 not pictures\n"
                                             "Sounds: 0 whole, 0 damaged, 1 unreadable\n"
                                             "Other files: 1"));
    const struct {
      const char* choice;
      QStringList shown;
    } filters[] = {
        {"Whole photos", {"picture.png\nwhole"}},
        {"Sounds", {"sound.wav\nunreadable"}},
        {"Damaged or unreadable files", {"sound.wav\nunreadable"}},
        {"Other files", {"a.xls"}},
        {"All files", {"picture.png\nwhole", "sound.wav\nunreadable", "a.xls"}},
    };
    for (const auto& f : filters) {
      window->filter->setCurrentIndex(window->filter->findText(f.choice));
      QStringList shown;
      // Read from the list's own model, which the filter narrows; the window's Model() holds the
      // files whatever the filter.
      for (int row = 0; row < window->list->model()->rowCount(); ++row)
        shown << window->list->model()->index(row, 0).data().toString();
      QCOMPARE(shown, f.shown);
    }
  }

  void rebuiltPhotoSaysFromHowManyPieces() {
    WriteAll(*dir / "7.jpg", "no photo");
    // The label counts the runs, three here, and says so even though the check finds no picture.
    Add("7.jpg", "jpeg", FileClass::Photo, {{0, 4096}, {65536, 8192}, {16384, 100}});
    window->Model().WaitForWorkers();
    QCOMPARE(Row(0).data().toString(), QString("7.jpg\nnot a picture\nrebuilt from 3 pieces"));
  }

  void clipLengthsReadAsPlayersShowThem() {
    // 725 seconds are 12 * 60 + 5, so 12:05; 3723 are 3600 + 2 * 60 + 3, so 1:02:03. Minutes get a
    // leading zero when hours stand before them.
    const struct {
      std::int64_t seconds;
      const char* text;
    } lengths[] = {{0, "0:00"}, {12, "0:12"}, {725, "12:05"}, {3723, "1:02:03"}};
    for (const auto& length : lengths)
      QCOMPARE(app::ClipLengthText(length.seconds), QString(length.text));
  }
};

// Widgets need an application object, so it is built before the test runs.
int main(int argc, char** argv) {
  app::SalvorinApplication application(argc, argv);
  RescuedFilesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_RescuedFiles.moc"
