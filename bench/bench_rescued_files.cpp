// The window of rescued files with many files: how long adding them takes, how long the window
// is busy while their checks come in, the longest pause of its event loop meanwhile, and the time
// of a paint after a jump to the end of the list (the thumbnails then in sight are asked for).
//   bench_rescued_files [FILES]   (default 10000; runs on the offscreen platform)
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "app/RescuedFilesWindow.h"

using salvorin::app::FileClass;
using salvorin::app::RescuedFilesWindow;

namespace {

long PeakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Small photos of noise, each different, as a card of many small pictures gives.
void WritePhotos(const QString& folder, int count) {
  QImage picture(160, 120, QImage::Format_RGB32);
  for (int i = 0; i < count; ++i) {
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        picture.setPixel(x, y, qRgb((x * 7 + i) & 255, (y * 13 + i * 3) & 255, (x ^ y ^ i) & 255));
    picture.save(QStringLiteral("%1/%2.jpg").arg(folder).arg(i + 1), "JPEG", 85);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  QTemporaryDir folder;
  WritePhotos(folder.path(), count);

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
    window.Add(QStringLiteral("%1/%2.jpg").arg(folder.path()).arg(i + 1),
               "jpeg", salvorin::recovery::FileClass::Photo);
    if (i % 16 == 0) QCoreApplication::processEvents();
  }
  const qint64 added = clock.restart();
  while (window.Model().Count(FileClass::Unchecked) > 0 ||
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
