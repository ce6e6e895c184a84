// The rescued files as pictures: a thumbnail of each photo with its name and what the check
// found (whole, damaged, not a picture), an icon for clips and other files, the counts of each
// class, a filter by class, and the desktop's viewer on a double-click. It fills as the scan
// closes files; thumbnails and checks are made on worker threads, a thumbnail only when its file
// scrolls into sight, and a bounded number of them is kept.
#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QThreadPool>
#include <QWidget>
#include <optional>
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
  void Add(const QString& path, recovery::HitKind kind);
  int Count(FileClass fileClass) const;
  // Waits for the checks and thumbnails under way; for tests and for closing.
  void WaitForWorkers();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 signals:
  void CountsChanged();

 private:
  struct Entry {
    QString path;
    recovery::HitKind kind;
    FileClass fileClass;
  };

  void Checked(int row, quint64 generation, recovery::PhotoClass photoClass);
  void ThumbnailMade(const QString& path, quint64 generation, const QImage& thumbnail);
  void RequestThumbnail(const QString& path) const;

  std::vector<Entry> entries_;
  // Decoded thumbnails, at most this many; a file scrolled out of sight may lose its own.
  mutable QCache<QString, QImage> thumbnails_{2000};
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
  void Add(const QString& path, recovery::HitKind kind) { model_.Add(path, kind); }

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
