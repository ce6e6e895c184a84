// The window of rescued files with many files of mixed kinds (JPEG photos, and one in five a PNG,
// a HEIC, a clip, a RAW file or a sound, each made once by convert, heif-enc and ffmpeg or taken
// from the camera samples): how long adding them takes, how long the window is busy while their
// checks come in, the longest pause of its event loop meanwhile, and the time of a paint after a
// jump to the end of the list (the thumbnails then in sight are asked for).
//   bench_rescued_files [FILES]   (default 10000; runs on the offscreen platform)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/RescuedFilesWindow.h"

using salvorin::app::RescuedFilesWindow;
using salvorin::recovery::FileClass;

namespace {

long PeakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Sample {
  const char* name;
  const char* kind;
  FileClass kindClass;
  const char* maker;  // run in the folder; makes `name`
};

const std::array<Sample, 5> kSamples{{
    {"s.png", "png", FileClass::Photo, "convert -size 320x240 plasma:fractal s.png"},
    {"s.heic", "heic", FileClass::Photo, "heif-enc -q 60 -o s.heic s.png >/dev/null"},
    {"s.mp4", "mp4", FileClass::Clip,
     "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -c:v libx264 "
     "-preset veryfast s.mp4"},
    {"s.raf", "raf", FileClass::Raw, "cp \"" SALVORIN_SAMPLES "/FujiFilm.raf\" s.raf"},
    {"s.wav", "wav", FileClass::Sound, "cp \"" SALVORIN_SAMPLES "/RIFF.wav\" s.wav"},
}};

// The file `i` of the card: one in five is of the samples' kinds, in turn; the rest are JPEGs.
const Sample* SampleOf(int i) {
  return i % 5 == 4 ? &kSamples[static_cast<std::size_t>(i / 5) % kSamples.size()] : nullptr;
}

QString NameOf(const QString& folder, int i) {
  const Sample* sample = SampleOf(i);
  const QString extension = sample ? QFileInfo(sample->name).suffix() : QStringLiteral("jpg");
  return QStringLiteral("%1/%2.%3").arg(folder).arg(i + 1).arg(extension);
}

// Small photos of noise, each different, as a card of many small pictures gives, and copies of
// the samples between them.
bool WriteFiles(const QString& folder, int count) {
  for (const Sample& sample : kSamples) {
    const std::string command = "cd '" + folder.toStdString() + "' && " + sample.maker;
    if (std::system(command.c_str()) != 0) return false;
  }
  QImage picture(160, 120, QImage::Format_RGB32);
  for (int i = 0; i < count; ++i) {
    if (const Sample* sample = SampleOf(i)) {
      QFile::copy(folder + "/" + sample->name, NameOf(folder, i));
      continue;
    }
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        picture.setPixel(x, y, qRgb((x * 7 + i) & 255, (y * 13 + i * 3) & 255, (x ^ y ^ i) & 255));
    picture.save(NameOf(folder, i), "JPEG", 85);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  QTemporaryDir folder;
  if (!WriteFiles(folder.path(), count)) {
    std::fprintf(stderr, "bench_rescued_files: convert, heif-enc or ffmpeg failed\n");
    return 1;
  }

  RescuedFilesWindow window;
  window.Reset(folder.path());
  window.show();

  // The event loop's longest pause while the files come in as a scan would hand them over.
  qint64 longestPause = 0;
  QElapsedTimer sinceTick;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestPause = std::max(longestPause, sinceTick.restart());
  });
  QElapsedTimer clock;
  clock.start();
  sinceTick.start();
  ticker.start(1);
  for (int i = 0; i < count; ++i) {
    const Sample* sample = SampleOf(i);
    window.Add({NameOf(folder.path(), i).toStdString(), sample ? sample->kind : "jpeg",
                sample ? sample->kindClass : FileClass::Photo, 0, 0, {}});
    if (i % 16 == 0) QCoreApplication::processEvents();
  }
  const qint64 added = clock.restart();
  while (window.Model().BeingChecked() > 0 ||
         window.Model().rowCount() < count)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const qint64 checked = clock.restart();
  ticker.stop();

  window.list->verticalScrollBar()->setValue(window.list->verticalScrollBar()->maximum());
  clock.restart();
  window.grab();
  const qint64 painted = clock.restart();
  window.Model().WaitForWorkers();
  const qint64 thumbnails = clock.restart();

  std::printf("%d files: added in %lld ms, all checked %lld ms later; longest pause of the event "
              "loop meanwhile %lld ms\n",
              count, static_cast<long long>(added), static_cast<long long>(checked),
              static_cast<long long>(longestPause));
  std::printf("jump to the end: painted in %lld ms, its thumbnails made %lld ms later; "
              "peak memory %ld KiB\n",
              static_cast<long long>(painted), static_cast<long long>(thumbnails), PeakKib());
  std::printf("counts: %s\n", qPrintable(window.counts->text()));
  return 0;
}
