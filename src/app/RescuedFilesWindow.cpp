/*
 * Lists rescued files with the results of their checks and their thumbnails. Add queues a file and
 * starts its check on a worker thread; the result comes back to the model's thread as a queued
 * call, and Flush moves new files and results into the rows in batches. Thumbnails are made on
 * demand, when a view asks for a decoration. The window shows the model through a filter and
 * redraws its counts on CountsChanged. Workers name files by row, so rows may only be appended
 * until Clear, which starts a new generation and thereby voids the results still under way.
 */
#include "app/RescuedFilesWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPixmap>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <numeric>

#include "app/Thumbnails.h"
#include "files/lZKRFiles.h"
#include "recovery/checks/PhotoCheck.h"
#include "recovery/checks/CheckSummary.h"
#include "recovery/checks/KindChecks.h"

namespace salvorin::app {
namespace {

using recovery::FileClass;
using recovery::Integrity;

// The classes the check knows, in the order the counts name them.
constexpr std::array<FileClass, 4> kCheckedClasses{FileClass::Photo, FileClass::Raw,
                                                   FileClass::Clip, FileClass::Sound};

struct FilterChoice {
  const char* caption;
  const char* pattern;  // matched against the filter role's words
};

// The patterns are matched against the words data() gives for kFilterRole, so the two have to
// change together. "clip damaged" passes both "^clip " and " (damaged|unreadable)$", while "photo
// being-checked" passes only the empty pattern, which matches everything.
constexpr std::array<FilterChoice, 9> kFilterChoices{{
    {"All files", ""},
    {"Whole photos", "^photo whole$"},
    {"Damaged photos", "^photo damaged$"},
    {"Not pictures", "^photo unreadable$"},
    {"RAW files", "^raw "},
    {"Clips", "^clip "},
    {"Sounds", "^sound "},
    {"Damaged or unreadable files", " (damaged|unreadable)$"},
    {"Other files", "^other$"},
}};

QString ClassWord(FileClass kindClass) {
  switch (kindClass) {
    case FileClass::Photo: return QStringLiteral("photo");
    case FileClass::Raw: return QStringLiteral("raw");
    case FileClass::Clip: return QStringLiteral("clip");
    case FileClass::Sound: return QStringLiteral("sound");
    case FileClass::Other: return QStringLiteral("other");
  }
  return {};
}

QString IntegrityWord(Integrity integrity) {
  switch (integrity) {
    case Integrity::Whole: return QStringLiteral("whole");
    case Integrity::Damaged: return QStringLiteral("damaged");
    case Integrity::Unreadable: return QStringLiteral("unreadable");
    case Integrity::Unchecked: return QStringLiteral("unchecked");
  }
  return {};
}

// What the check found, in its own words ("not a picture" for photos), or that it runs.
QString Finding(FileClass kindClass, std::optional<Integrity> integrity) {
  if (!integrity) return QStringLiteral("being checked");
  const std::string_view name = recovery::IntegrityName(*integrity, kindClass);
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QString PiecesNote(int pieces) { return QStringLiteral("rebuilt from %1 pieces").arg(pieces); }
QString IndexNote(const QString& from) {
  return QStringLiteral("index rebuilt from %1").arg(QFileInfo(from).fileName());
}

}  // namespace

RescuedFilesModel::RescuedFilesModel(QObject* parent)
    : QAbstractListModel(parent),
      // Made once: each icon the style hands out decodes its pictures anew when painted.
      clipIcon_(QApplication::style()->standardIcon(QStyle::SP_MediaPlay)),
      soundIcon_(QApplication::style()->standardIcon(QStyle::SP_MediaVolume)),
      fileIcon_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)),
      warningIcon_(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)) {
  // The scan comes first: the window's work runs only on processor time nobody else wants.
  for (QThreadPool* pool : {&checks_, &clipChecks_, &thumbnailMakers_}) {
    // One thread for each pool: a clip's check that takes long holds up neither the other checks
    // nor the thumbnails.
    pool->setMaxThreadCount(1);
    pool->setThreadPriority(QThread::IdlePriority);
  }
  // Single shot, so the timer runs only while something waits; FlushSoon starts it again for the
  // next batch.
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(kFlushInterval);
  connect(&flushTimer_, &QTimer::timeout, this, [this] { Flush(); });
}

// The workers' jobs hold a pointer to this model, so they have to end before its members go.
RescuedFilesModel::~RescuedFilesModel() { WaitForWorkers(); }

// The order matters: once the pools are idle, their results still wait as posted events;
// delivering those fills the list of checked files, and Flush then puts it into the rows. Call it
// on the model's own thread, where its events are delivered.
void RescuedFilesModel::WaitForWorkers() {
  checks_.waitForDone();
  clipChecks_.waitForDone();
  thumbnailMakers_.waitForDone();
  QCoreApplication::sendPostedEvents(this);
  Flush();
}

void RescuedFilesModel::Clear() {
  beginResetModel();
  entries_.clear();
  added_.clear();
  checked_.clear();
  counts_ = {};
  thumbnails_.clear();
  requested_.clear();
  // Jobs already queued or running are not stopped, so their results still arrive. One started in
  // generation 3 is dropped once this makes it 4; otherwise it would be written to a row that now
  // belongs to another file or to none.
  ++generation_;
  endResetModel();
  emit CountsChanged();
}

void RescuedFilesModel::Add(const recovery::RescuedFile& file) {
  // The row the file will have after the next Flush. With 100 rows in place and 3 files waiting,
  // the new one gets row 103.
  const int row = static_cast<int>(entries_.size() + added_.size());
  const QString path = QString::fromStdString(file.name);
  const QString originalPath =
      file.entries.empty()
          ? QString()
          : QString::fromStdString(file.entries.front().path + '/' + file.entries.front().name);
  added_.push_back({path, file.kind, originalPath, file.fileClass, HasThumbnail(file.kind),
                    std::nullopt, static_cast<int>(file.pieces.size()),
                    QString::fromStdString(file.indexFrom)});
  FlushSoon();
  // Files of this class have no check, so they keep an empty integrity for good.
  if (file.fileClass == FileClass::Other) return;
  const quint64 generation = generation_;
  QThreadPool& pool = file.fileClass == FileClass::Clip ? clipChecks_ : checks_;
  // The name and the kind are copied into the job, which may run long after `file` is gone.
  pool.start([this, name = file.name, kind = file.kind, row, generation] {
    const Integrity integrity = recovery::CheckAsKind(name, kind);
    // Queued, so Checked runs on the model's thread and the lists need no lock.
    QMetaObject::invokeMethod(
        this, [this, row, generation, integrity] { Checked(row, generation, integrity); },
        Qt::QueuedConnection);
  });
}

void RescuedFilesModel::Checked(int row, quint64 generation, Integrity integrity) {
  if (generation != generation_) return;
  // The row may still be waiting to be inserted, so the result is only noted here; Flush applies
  // it after the insertions.
  checked_.push_back({row, integrity});
  FlushSoon();
}

void RescuedFilesModel::FlushSoon() {
  // A running timer is not started anew; a steady stream of files would otherwise keep putting the
  // flush off.
  if (!flushTimer_.isActive()) flushTimer_.start();
}

// Inserts the waiting files first and applies the results after, because a quick check may have
// finished for a file whose row does not exist until then. Batching spares the view one signal for
// each file.
void RescuedFilesModel::Flush() {
  flushTimer_.stop();
  if (added_.empty() && checked_.empty()) return;
  if (!added_.empty()) {
    const int first = static_cast<int>(entries_.size());
    // The last row is inclusive: with 100 rows in place, 3 new files are announced as rows 100 to
    // 102.
    beginInsertRows({}, first, first + static_cast<int>(added_.size()) - 1);
    for (Entry& entry : added_) {
      // Counted before the move, which leaves the entry's strings unspecified.
      ++CountOf(entry);
      entries_.push_back(std::move(entry));
    }
    added_.clear();
    endInsertRows();
  }
  if (!checked_.empty()) {
    int lowest = std::numeric_limits<int>::max(), highest = -1;
    for (const CheckResult& result : checked_) {
      Entry& entry = entries_[static_cast<std::size_t>(result.row)];
      // CountOf picks the counter by the entry's present integrity, so the old one has to go down
      // before the change and the new one up after it. Turned round, the totals would drift.
      --CountOf(entry);
      entry.integrity = result.integrity;
      ++CountOf(entry);
      lowest = std::min(lowest, result.row);
      highest = std::max(highest, result.row);
    }
    checked_.clear();
    // One signal spans the lowest to the highest row changed. Results for rows 4 and 90 announce 4
    // to 90, the unchanged rows between them included.
    emit dataChanged(index(lowest), index(highest));
  }
  emit CountsChanged();
}

// Files of no class that is checked count among those being checked of theirs, which never end.
int& RescuedFilesModel::CountOf(const Entry& entry) {
  ClassCounts& counts = counts_[static_cast<std::size_t>(entry.kindClass)];
  return counts[entry.integrity ? static_cast<std::size_t>(*entry.integrity) : kBeingChecked];
}

int RescuedFilesModel::Count(FileClass kindClass, Integrity integrity) const {
  return counts_[static_cast<std::size_t>(kindClass)][static_cast<std::size_t>(integrity)];
}

// Adds up every state, files still being checked included. Files waiting for the next Flush are
// not in it yet.
int RescuedFilesModel::Count(FileClass kindClass) const {
  const ClassCounts& counts = counts_[static_cast<std::size_t>(kindClass)];
  return std::accumulate(counts.begin(), counts.end(), 0);
}

// Leaves out the class without a check, whose files would keep the number above zero for ever.
// Files that wait for the next Flush are not counted either, so zero alone does not prove that all
// added files are done.
int RescuedFilesModel::BeingChecked() const {
  int count = 0;
  for (const FileClass kindClass : kCheckedClasses)
    count += counts_[static_cast<std::size_t>(kindClass)][kBeingChecked];
  return count;
}

void RescuedFilesModel::RequestThumbnail(int row) const {
  const Entry& entry = entries_[static_cast<std::size_t>(row)];
  // Views ask for the decoration at each paint; the path stays in this set until its thumbnail
  // arrives, so repaints do not queue the same work again.
  if (requested_.contains(entry.path)) return;
  requested_.insert(entry.path);
  // Painting reaches this through the const data(), while the result has to be stored later by a
  // method that is not const.
  auto* self = const_cast<RescuedFilesModel*>(this);
  const quint64 generation = generation_;
  thumbnailMakers_.start([self, path = entry.path, kind = entry.kind,
                          kindClass = entry.kindClass, row, generation] {
    // The worker makes a QImage, since a QPixmap belongs to the GUI thread; ThumbnailMade converts
    // it there.
    const QImage thumbnail = MakeThumbnail(path, kind, kindClass, kThumbnailSize);
    QMetaObject::invokeMethod(
        self, [self, row, generation, thumbnail] { self->ThumbnailMade(row, generation, thumbnail); },
        Qt::QueuedConnection);
  });
}

void RescuedFilesModel::ThumbnailMade(int row, quint64 generation, const QImage& thumbnail) {
  if (generation != generation_) return;
  const QString& path = entries_[static_cast<std::size_t>(row)].path;
  // Taken out so that the thumbnail can be asked for again should the cache drop it later.
  requested_.remove(path);
  // Null for a file that makes no picture; made a pixmap once here rather than at every paint.
  auto* pixmap = new QPixmap(QPixmap::fromImage(thumbnail));
  // The cache takes ownership of the pixmap. Its cost is in KiB and at least 1: 76,800 bytes cost
  // 75, and a null image costs 1, so failures count against the limit too.
  thumbnails_.insert(path, pixmap, std::max<qsizetype>(1, thumbnail.sizeInBytes() / 1024));
  emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}

int RescuedFilesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant RescuedFilesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Entry& entry = entries_[static_cast<std::size_t>(index.row())];
  const QString name = QFileInfo(entry.path).fileName();
  // The name the card had for it, where it had one, says more than the rescued file's.
  const QString shownName =
      entry.originalPath.isEmpty() ? name : QFileInfo(entry.originalPath).fileName();
  // Only classes with a check have a finding to show; the others show their name and notes alone.
  const bool checked = entry.kindClass != FileClass::Other;
  const QString finding = checked ? Finding(entry.kindClass, entry.integrity) : QString();
  switch (role) {
    case Qt::DisplayRole: {
      // One fact to a line: a photo rebuilt from 2 pieces shows its name, then "being checked" or
      // the finding, then "rebuilt from 2 pieces".
      QString text = checked ? shownName + "\n" + finding : shownName;
      if (entry.pieces > 0) text += "\n" + PiecesNote(entry.pieces);
      if (!entry.indexFrom.isEmpty()) text += "\n" + IndexNote(entry.indexFrom);
      return text;
    }
    case Qt::ToolTipRole: {
      QString tip = checked ? name + ": " + finding : name;
      if (entry.pieces > 0) tip += ", " + PiecesNote(entry.pieces);
      if (!entry.indexFrom.isEmpty()) tip += ", " + IndexNote(entry.indexFrom);
      if (!entry.originalPath.isEmpty()) tip += "\n" + entry.originalPath;
      return tip;
    }
    case kFilterRole:
      // The bare word "other", without a state, is what the pattern "^other$" expects.
      if (!checked) return ClassWord(entry.kindClass);
      return ClassWord(entry.kindClass) + " " +
             (entry.integrity ? IntegrityWord(*entry.integrity) : QStringLiteral("being-checked"));
    case kPathRole: return entry.path;
    // One size for every item, thumbnail or icon, so nothing moves when a thumbnail arrives.
    case Qt::SizeHintRole: return QSize(kThumbnailSize + 28, kThumbnailSize + kTextHeight);
    case Qt::DecorationRole: return Decoration(entry, index.row());
    default: return {};
  }
}

// The thumbnail once made; meanwhile, and for kinds without one, the icon of the class. A photo
// that makes no picture is marked with a warning.
QVariant RescuedFilesModel::Decoration(const Entry& entry, int row) const {
  if (!entry.thumbnailed) return ClassIcon(entry.kindClass);
  // An entry in the cache means the file was tried: a null pixmap there says that no picture came
  // of it, and it is not tried again while it stays cached. Only a missing entry leads to a
  // request.
  if (const QPixmap* thumbnail = thumbnails_.object(entry.path)) {
    if (!thumbnail->isNull()) return *thumbnail;
    return entry.kindClass == FileClass::Photo ? warningIcon_ : ClassIcon(entry.kindClass);
  }
  RequestThumbnail(row);
  return ClassIcon(entry.kindClass);
}

const QIcon& RescuedFilesModel::ClassIcon(FileClass kindClass) const {
  switch (kindClass) {
    case FileClass::Clip: return clipIcon_;
    case FileClass::Sound: return soundIcon_;
    default: return fileIcon_;
  }
}

RescuedFilesWindow::RescuedFilesWindow() {
  setWindowTitle(QStringLiteral("Rescued files"));
  resize(720, 480);
  counts = new QLabel(this);
  filter = new QComboBox(this);
  // The pattern travels as the item's data, where ApplyFilter reads it. The items are added before
  // the signal is connected, so filling the box does not set off the filter.
  for (const FilterChoice& choice : kFilterChoices)
    filter->addItem(QString::fromUtf8(choice.caption), QString::fromUtf8(choice.pattern));
  openFolder = new QPushButton(QStringLiteral("Open folder"), this);
  list = new QListView(this);
  list->setViewMode(QListView::IconMode);
  list->setIconSize({RescuedFilesModel::kThumbnailSize, RescuedFilesModel::kThumbnailSize});
  list->setGridSize({RescuedFilesModel::kThumbnailSize + 32,
                     RescuedFilesModel::kThumbnailSize + RescuedFilesModel::kTextHeight + 2});
  list->setResizeMode(QListView::Adjust);
  // Lets the view measure one item for all, which holds only as long as data() gives the same size
  // hint for every row.
  list->setUniformItemSizes(true);
  list->setMovement(QListView::Static);
  filtered_.setSourceModel(&model_);
  filtered_.setFilterRole(RescuedFilesModel::kFilterRole);
  list->setModel(&filtered_);

  auto* top = new QHBoxLayout;
  top->addWidget(counts, 1);
  top->addWidget(filter, 0, Qt::AlignTop);
  top->addWidget(openFolder, 0, Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list);

  connect(&model_, &RescuedFilesModel::CountsChanged, this, [this] { ShowCounts(); });
  connect(filter, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
  connect(list, &QListView::doubleClicked, this, [this](const QModelIndex& index) { OpenFile(index); });
  connect(openFolder, &QPushButton::clicked, this,
          [this] { files::ZKRFiles::fRunExt(folder_.toStdString()); });
  // Gives the label its first text, as no change of the counts has been signalled yet.
  ShowCounts();
}

// Starts a new rescue: clearing the model also refreshes the counts through CountsChanged, while
// the chosen filter stays in force.
void RescuedFilesWindow::Reset(const QString& folder) {
  folder_ = folder;
  model_.Clear();
}

// A line for each class that has files, in the check's own words; the photos' line alone when
// there are none.
void RescuedFilesWindow::ShowCounts() {
  QStringList lines;
  for (const FileClass kindClass : kCheckedClasses) {
    if (model_.Count(kindClass) == 0 && (kindClass != FileClass::Photo || model_.rowCount() > 0))
      continue;
    recovery::IntegrityCounts found{};
    for (std::size_t i = 0; i < found.size(); ++i)
      found[i] = static_cast<std::size_t>(model_.Count(kindClass, static_cast<Integrity>(i)));
    lines << QString::fromStdString(recovery::CountsLine(kindClass, found));
  }
  if (const int others = model_.Count(FileClass::Other))
    lines << QStringLiteral("Other files: %1").arg(others);
  if (const int running = model_.BeingChecked())
    lines << QStringLiteral("Being checked: %1").arg(running);
  counts->setText(lines.join('\n'));
}

void RescuedFilesWindow::ApplyFilter() {
  filtered_.setFilterRegularExpression(filter->currentData().toString());
}

void RescuedFilesWindow::OpenFile(const QModelIndex& index) {
  // The index belongs to the filtered list, so the path is read through it. With "Clips" chosen,
  // the first row shown may be row 40 of the model, and looking up row 0 there would open another
  // file.
  files::ZKRFiles::fRunExt(index.data(RescuedFilesModel::kPathRole).toString().toStdString());
}

}  // namespace salvorin::app
