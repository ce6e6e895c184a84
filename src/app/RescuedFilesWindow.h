// The rescued files as pictures: a thumbnail of each photo with its name and what the check
// found (whole, damaged, not a picture), an icon for clips and other files, the counts of each
// class, a filter by class, and the desktop's viewer on a double-click. It fills as the scan
// closes files; thumbnails and checks are made on worker threads that take only the processor time
// the scan leaves, a thumbnail only when its file scrolls into sight, and a bounded number of them
// is kept. New files and check results reach the list a few times a second, not one by one, so
// that the list's layout and painting do not hold up the scan, which runs on the window's thread.
#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <array>
#include <string_view>
#include <vector>

#include "recovery/PhotoCheck.h"

namespace salvorin::app {

// What the window sorts a file into.
enum class FileClass { Whole, Damaged, NotAPicture, Unchecked, Other };

class RescuedFilesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kClassRole = Qt::UserRole + 1;
  static constexpr int kPathRole = Qt::UserRole + 2;
  static constexpr int kThumbnailSize = 96;

  explicit RescuedFilesModel(QObject* parent = nullptr);
  ~RescuedFilesModel() override;

  void Clear();
  // Kept back until the next flush, which comes within kFlushInterval. `originalPath` is where
  // the card's directories had the file, shown under its picture; empty when they do not say.
  void Add(const QString& path, std::string_view kind, recovery::FileClass kindClass,
           const QString& originalPath = {});
  // Shows every file added and every check finished so far.
  void Flush();
  int Count(FileClass fileClass) const { return counts_[static_cast<std::size_t>(fileClass)]; }
  // Waits for the checks and thumbnails under way and shows their results; for tests and closing.
  void WaitForWorkers();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 signals:
  void CountsChanged();

 private:
  struct Entry {
    QString path;
    QString originalPath;
    recovery::FileClass kindClass;
    bool checked;  // a photo the check and the thumbnails can decode
    FileClass fileClass;
  };

  struct CheckResult {
    int row;
    FileClass fileClass;
  };
  static constexpr int kFlushInterval = 250;  // ms

  void Checked(int row, quint64 generation, recovery::PhotoClass photoClass);
  void ThumbnailMade(int row, quint64 generation, const QImage& thumbnail);
  void RequestThumbnail(int row) const;
  void Recount(FileClass from, FileClass to);
  void FlushSoon();

  const QIcon clipIcon_;
  const QIcon fileIcon_;
  const QIcon warningIcon_;
  std::vector<Entry> entries_;
  std::vector<Entry> added_;          // not yet in the list
  std::vector<CheckResult> checked_;  // not yet shown
  std::array<int, 5> counts_{};       // of the listed entries, by FileClass
  QTimer flushTimer_;
  // Decoded thumbnails, at most 32 MiB of them (cost in KiB); a file scrolled out of sight may
  // lose its own.
  mutable QCache<QString, QPixmap> thumbnails_{32 * 1024};
  mutable QSet<QString> requested_;
  mutable QThreadPool checks_;
  mutable QThreadPool thumbnailMakers_;
  quint64 generation_ = 0;  // a Clear makes the answers to earlier requests void
};

class RescuedFilesWindow : public QWidget {
  Q_OBJECT

 public:
  RescuedFilesWindow();

  // Starts over for the files a rescue writes into `folder`.
  void Reset(const QString& folder);
  void Add(const QString& path, std::string_view kind, recovery::FileClass kindClass,
           const QString& originalPath = {}) {
    model_.Add(path, kind, kindClass, originalPath);
  }

  RescuedFilesModel& Model() { return model_; }
  QLabel* counts;
  QComboBox* filter;
  QListView* list;
  QPushButton* openFolder;

 private:
  void ShowCounts();
  void ApplyFilter();
  void OpenFile(const QModelIndex& index);

  RescuedFilesModel model_;
  QSortFilterProxyModel filtered_;
  QString folder_;
};

}  // namespace salvorin::app
