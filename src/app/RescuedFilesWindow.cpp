#include "app/RescuedFilesWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPixmap>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "files/lZKRFiles.h"

namespace salvorin::app {
namespace {

FileClass ClassOf(recovery::PhotoClass photoClass) {
  switch (photoClass) {
    case recovery::PhotoClass::Whole: return FileClass::Whole;
    case recovery::PhotoClass::Damaged: return FileClass::Damaged;
    case recovery::PhotoClass::NotAPicture: return FileClass::NotAPicture;
  }
  return FileClass::NotAPicture;
}

QString ClassName(FileClass fileClass) {
  switch (fileClass) {
    case FileClass::Whole: return QStringLiteral("whole");
    case FileClass::Damaged: return QStringLiteral("damaged");
    case FileClass::NotAPicture: return QStringLiteral("not a picture");
    case FileClass::Unchecked: return QStringLiteral("being checked");
    case FileClass::Other: return QStringLiteral("clip or other file");
  }
  return {};
}

recovery::PhotoClass CheckPhotoFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return recovery::PhotoClass::NotAPicture;
  const QByteArray bytes = file.readAll();
  return recovery::CheckPhoto({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size())});
}

// Decoded at a reduced scale: the reader hands the size on to the JPEG decoder.
QImage MakeThumbnail(const QString& path, int size) {
  QImageReader reader(path);
  const QSize full = reader.size();
  if (full.isValid()) reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
  return reader.read();
}

}  // namespace

RescuedFilesModel::RescuedFilesModel(QObject* parent)
    : QAbstractListModel(parent),
      // Made once: each icon the style hands out decodes its pictures anew when painted.
      clipIcon_(QApplication::style()->standardIcon(QStyle::SP_MediaPlay)),
      fileIcon_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)),
      warningIcon_(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)) {
  // The scan comes first: the window's work runs only on processor time nobody else wants.
  for (QThreadPool* pool : {&checks_, &thumbnailMakers_}) {
    pool->setMaxThreadCount(1);
    pool->setThreadPriority(QThread::IdlePriority);
  }
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(kFlushInterval);
  connect(&flushTimer_, &QTimer::timeout, this, [this] { Flush(); });
}

RescuedFilesModel::~RescuedFilesModel() { WaitForWorkers(); }

void RescuedFilesModel::WaitForWorkers() {
  checks_.waitForDone();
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
  ++generation_;
  endResetModel();
  emit CountsChanged();
}

void RescuedFilesModel::Add(const QString& path, std::string_view kind,
                            recovery::FileClass kindClass, const QString& originalPath) {
  const int row = static_cast<int>(entries_.size() + added_.size());
  const bool photo = kind == "jpeg";
  added_.push_back(
      {path, originalPath, kindClass, photo, photo ? FileClass::Unchecked : FileClass::Other});
  FlushSoon();
  if (!photo) return;
  const quint64 generation = generation_;
  checks_.start([this, path, row, generation] {
    const recovery::PhotoClass photoClass = CheckPhotoFile(path);
    QMetaObject::invokeMethod(
        this, [this, row, generation, photoClass] { Checked(row, generation, photoClass); },
        Qt::QueuedConnection);
  });
}

void RescuedFilesModel::Checked(int row, quint64 generation, recovery::PhotoClass photoClass) {
  if (generation != generation_) return;
  checked_.push_back({row, ClassOf(photoClass)});
  FlushSoon();
}

void RescuedFilesModel::FlushSoon() {
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void RescuedFilesModel::Flush() {
  flushTimer_.stop();
  if (added_.empty() && checked_.empty()) return;
  if (!added_.empty()) {
    const int first = static_cast<int>(entries_.size());
    beginInsertRows({}, first, first + static_cast<int>(added_.size()) - 1);
    for (Entry& entry : added_) {
      ++counts_[static_cast<std::size_t>(entry.fileClass)];
      entries_.push_back(std::move(entry));
    }
    added_.clear();
    endInsertRows();
  }
  if (!checked_.empty()) {
    int lowest = std::numeric_limits<int>::max(), highest = -1;
    for (const CheckResult& result : checked_) {
      Entry& entry = entries_[static_cast<std::size_t>(result.row)];
      Recount(entry.fileClass, result.fileClass);
      entry.fileClass = result.fileClass;
      lowest = std::min(lowest, result.row);
      highest = std::max(highest, result.row);
    }
    checked_.clear();
    emit dataChanged(index(lowest), index(highest));
  }
  emit CountsChanged();
}

void RescuedFilesModel::Recount(FileClass from, FileClass to) {
  --counts_[static_cast<std::size_t>(from)];
  ++counts_[static_cast<std::size_t>(to)];
}

void RescuedFilesModel::RequestThumbnail(int row) const {
  const QString& path = entries_[static_cast<std::size_t>(row)].path;
  if (requested_.contains(path)) return;
  requested_.insert(path);
  auto* self = const_cast<RescuedFilesModel*>(this);
  const quint64 generation = generation_;
  thumbnailMakers_.start([self, path, row, generation] {
    const QImage thumbnail = MakeThumbnail(path, kThumbnailSize);
    QMetaObject::invokeMethod(
        self, [self, row, generation, thumbnail] { self->ThumbnailMade(row, generation, thumbnail); },
        Qt::QueuedConnection);
  });
}

void RescuedFilesModel::ThumbnailMade(int row, quint64 generation, const QImage& thumbnail) {
  if (generation != generation_) return;
  const QString& path = entries_[static_cast<std::size_t>(row)].path;
  requested_.remove(path);
  // Null for a file that makes no picture; made a pixmap once here rather than at every paint.
  auto* pixmap = new QPixmap(QPixmap::fromImage(thumbnail));
  thumbnails_.insert(path, pixmap, std::max<qsizetype>(1, thumbnail.sizeInBytes() / 1024));
  emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}

int RescuedFilesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant RescuedFilesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Entry& entry = entries_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: {
      // The name the card had for it, where it had one, says more than the rescued file's.
      const QString name = entry.originalPath.isEmpty() ? QFileInfo(entry.path).fileName()
                                                        : QFileInfo(entry.originalPath).fileName();
      return entry.fileClass == FileClass::Other ? name : name + "\n" + ClassName(entry.fileClass);
    }
    case Qt::ToolTipRole: {
      const QString tip = QFileInfo(entry.path).fileName() + ": " + ClassName(entry.fileClass);
      return entry.originalPath.isEmpty() ? tip : tip + "\n" + entry.originalPath;
    }
    case kClassRole: return static_cast<int>(entry.fileClass);
    case kPathRole: return entry.path;
    // One size for every item, thumbnail or icon, so nothing moves when a thumbnail arrives.
    case Qt::SizeHintRole: return QSize(kThumbnailSize + 28, kThumbnailSize + 34);
    case Qt::DecorationRole: {
      if (entry.kindClass == recovery::FileClass::Clip) return clipIcon_;
      if (!entry.checked) return fileIcon_;
      if (const QPixmap* thumbnail = thumbnails_.object(entry.path))
        return thumbnail->isNull() ? QVariant(warningIcon_) : QVariant(*thumbnail);
      RequestThumbnail(index.row());
      return fileIcon_;
    }
    default: return {};
  }
}

RescuedFilesWindow::RescuedFilesWindow() {
  setWindowTitle(QStringLiteral("Rescued files"));
  resize(720, 480);
  counts = new QLabel(this);
  filter = new QComboBox(this);
  filter->addItem(QStringLiteral("All files"), -1);
  filter->addItem(QStringLiteral("Whole photos"), static_cast<int>(FileClass::Whole));
  filter->addItem(QStringLiteral("Damaged photos"), static_cast<int>(FileClass::Damaged));
  filter->addItem(QStringLiteral("Not pictures"), static_cast<int>(FileClass::NotAPicture));
  filter->addItem(QStringLiteral("Clips and other files"), static_cast<int>(FileClass::Other));
  openFolder = new QPushButton(QStringLiteral("Open folder"), this);
  list = new QListView(this);
  list->setViewMode(QListView::IconMode);
  list->setIconSize({RescuedFilesModel::kThumbnailSize, RescuedFilesModel::kThumbnailSize});
  list->setGridSize({RescuedFilesModel::kThumbnailSize + 32, RescuedFilesModel::kThumbnailSize + 36});
  list->setResizeMode(QListView::Adjust);
  list->setUniformItemSizes(true);
  list->setMovement(QListView::Static);
  filtered_.setSourceModel(&model_);
  filtered_.setFilterRole(RescuedFilesModel::kClassRole);
  list->setModel(&filtered_);

  auto* top = new QHBoxLayout;
  top->addWidget(counts, 1);
  top->addWidget(filter);
  top->addWidget(openFolder);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list);

  connect(&model_, &RescuedFilesModel::CountsChanged, this, [this] { ShowCounts(); });
  connect(filter, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
  connect(list, &QListView::doubleClicked, this, [this](const QModelIndex& index) { OpenFile(index); });
  connect(openFolder, &QPushButton::clicked, this,
          [this] { files::ZKRFiles::fRunExt(folder_.toStdString()); });
  ShowCounts();
}

void RescuedFilesWindow::Reset(const QString& folder) {
  folder_ = folder;
  model_.Clear();
}

void RescuedFilesWindow::ShowCounts() {
  QString text = QStringLiteral("Whole %1   Damaged %2   Not pictures %3   Clips and other files %4")
                     .arg(model_.Count(FileClass::Whole))
                     .arg(model_.Count(FileClass::Damaged))
                     .arg(model_.Count(FileClass::NotAPicture))
                     .arg(model_.Count(FileClass::Other));
  if (const int unchecked = model_.Count(FileClass::Unchecked))
    text += QStringLiteral("   Being checked %1").arg(unchecked);
  counts->setText(text);
}

void RescuedFilesWindow::ApplyFilter() {
  const int fileClass = filter->currentData().toInt();
  filtered_.setFilterRegularExpression(
      fileClass < 0 ? QString() : QStringLiteral("^%1$").arg(fileClass));
}

void RescuedFilesWindow::OpenFile(const QModelIndex& index) {
  files::ZKRFiles::fRunExt(index.data(RescuedFilesModel::kPathRole).toString().toStdString());
}

}  // namespace salvorin::app
