// The rescued files as pictures: a thumbnail of each photo, RAW file and clip with its name and
// what the check found (whole, damaged, not a picture or unreadable), an icon for the files of
// kinds this build cannot show, the counts of each class, a filter by class, and the desktop's
// viewer on a double-click. It fills as the scan closes files; thumbnails and checks are made on
// worker threads that take only the processor time the scan leaves, a thumbnail only when its
// file scrolls into sight, and a bounded number of them is kept. New files and check results
// reach the list a few times a second, not one by one, so that the list's layout and painting do
// not hold up the scan, which runs on the window's thread.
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
#include <optional>
#include <string>
#include <vector>

#include "recovery/ScanHost.h"
#include "recovery/checks/Integrity.h"

namespace salvorin::app {

class RescuedFilesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // The class and what the check found, as words the filter matches: "photo whole",
  // "clip damaged", "raw being-checked", "other".
  static constexpr int kFilterRole = Qt::UserRole + 1;
  static constexpr int kPathRole = Qt::UserRole + 2;
  static constexpr int kThumbnailSize = 96;
  // Below the picture: the name, what the check found, and a rebuilt photo's pieces.
  static constexpr int kTextHeight = 50;

  explicit RescuedFilesModel(QObject* parent = nullptr);
  ~RescuedFilesModel() override;

  void Clear();
  // Kept back until the next flush, which comes within kFlushInterval.
  void Add(const recovery::RescuedFile& file);
  // Shows every file added and every check finished so far.
  void Flush();
  // Of the listed files: those of `kindClass` whose check found `integrity`, all those of
  // `kindClass`, and those whose check has not finished.
  int Count(recovery::FileClass kindClass, recovery::Integrity integrity) const;
  int Count(recovery::FileClass kindClass) const;
  int BeingChecked() const;
  // Waits for the checks and thumbnails under way and shows their results; for tests and closing.
  void WaitForWorkers();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 signals:
  void CountsChanged();

 private:
  struct Entry {
    QString path;
    std::string kind;
    // Where the card's directories had the file, shown under its picture; empty when they do
    // not say.
    QString originalPath;
    recovery::FileClass kindClass;
    bool thumbnailed;  // this build makes pictures of its kind
    // What the check found; none while it runs, and for files of no class that is checked.
    std::optional<recovery::Integrity> integrity;
    int pieces;  // a file rebuilt from this many pieces; 0 for a file rescued in one run
    QString indexFrom;  // a clip repaired by the index of this rescued clip
  };

  struct CheckResult {
    int row;
    recovery::Integrity integrity;
  };
  static constexpr int kFlushInterval = 250;  // ms
  // Counted of each class: by Integrity, then those being checked.
  static constexpr std::size_t kBeingChecked = 4;
  using ClassCounts = std::array<int, kBeingChecked + 1>;

  void Checked(int row, quint64 generation, recovery::Integrity integrity);
  void ThumbnailMade(int row, quint64 generation, const QImage& thumbnail);
  void RequestThumbnail(int row) const;
  int& CountOf(const Entry& entry);
  void FlushSoon();
  QVariant Decoration(const Entry& entry, int row) const;
  const QIcon& ClassIcon(recovery::FileClass kindClass) const;

  const QIcon clipIcon_;
  const QIcon soundIcon_;
  const QIcon fileIcon_;
  const QIcon warningIcon_;
  std::vector<Entry> entries_;
  std::vector<Entry> added_;          // not yet in the list
  std::vector<CheckResult> checked_;  // not yet shown
  std::array<ClassCounts, 5> counts_{};  // of the listed entries, by recovery::FileClass
  QTimer flushTimer_;
  // Decoded thumbnails, at most 32 MiB of them (cost in KiB); a file scrolled out of sight may
  // lose its own.
  mutable QCache<QString, QPixmap> thumbnails_{32 * 1024};
  mutable QSet<QString> requested_;
  mutable QThreadPool checks_;
  // A clip is decoded whole, which takes long: clips have a worker of their own, so that the
  // photos' checks do not wait behind them.
  QThreadPool clipChecks_;
  mutable QThreadPool thumbnailMakers_;
  quint64 generation_ = 0;  // a Clear makes the answers to earlier requests void
};

class RescuedFilesWindow : public QWidget {
  Q_OBJECT

 public:
  RescuedFilesWindow();

  // Starts over for the files a rescue writes into `folder`.
  void Reset(const QString& folder);
  void Add(const recovery::RescuedFile& file) { model_.Add(file); }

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
