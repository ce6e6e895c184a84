/*
 * Makes thumbnails along two paths: kinds whose decoder is JPEG, PNG or GIF go through Qt's image
 * reader, and the rest through a maker looked up by kind, whose raw RGB rows become a QImage here.
 * HasThumbnail asks the same two questions as MakeThumbnail, so a new path has to be added to
 * both. The functions share no state.
 */
#include "app/Thumbnails.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <optional>

#include "recovery/kinds/KindTable.h"
#include "recovery/thumbnails/Thumbnail.h"

namespace salvorin::app {
namespace {

// Pictures that Qt's own readers decode; the JPEG reader hands the size on to a scaled decoding.
bool ReadByQt(std::string_view kind) {
  const recovery::Kind* known = recovery::FindKind(kind);
  if (known == nullptr) return false;
  const recovery::Decoder decoder = known->DecodedBy();
  return decoder == recovery::Decoder::Jpeg || decoder == recovery::Decoder::Png ||
         decoder == recovery::Decoder::Gif;
}

QImage ReadWithQt(const QString& path, int size) {
  QImageReader reader(path);
  const QSize full = reader.size();
  // Set before the read, as the size takes part in the decoding. With size 96 a 4000 x 3000 photo
  // comes out as 96 x 72, and a 48 x 48 one is enlarged to 96 x 96.
  if (full.isValid()) reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
  return reader.read();
}

QImage ToImage(const recovery::Thumbnail& thumbnail, int size) {
  // Wraps the maker's buffer without copying it. The rows are packed, so their length is given; Qt
  // would otherwise expect them padded to a multiple of four bytes.
  const QImage rows(thumbnail.rgb.data(), thumbnail.width, thumbnail.height, thumbnail.width * 3,
                    QImage::Format_RGB888);
  QImage fitted = rows.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (thumbnail.quarterTurns != 0)
    fitted = fitted.transformed(QTransform().rotate(90.0 * thumbnail.quarterTurns));
  // The change of format gives the result pixels of its own, so it can outlive the thumbnail.
  return fitted.convertToFormat(QImage::Format_RGB32);
}

// A dark band along the bottom holding a play mark and, when known, the clip's length.
void MarkAsClip(QImage& picture, std::optional<std::int64_t> seconds) {
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // A 96 x 54 frame would get 54 / 5 = 10 pixels; the floor of 14 leaves room for a 10-pixel font.
  const int band = std::max(14, picture.height() / 5);
  const QRect bottom(0, picture.height() - band, picture.width(), band);
  painter.fillRect(bottom, QColor(0, 0, 0, 160));
  const qreal inset = band * 0.25;
  QPainterPath play;
  play.moveTo(bottom.left() + inset, bottom.top() + inset);
  play.lineTo(bottom.left() + band - inset, bottom.center().y() + 0.5);
  play.lineTo(bottom.left() + inset, bottom.bottom() + 1 - inset);
  play.closeSubpath();
  painter.fillPath(play, Qt::white);
  if (!seconds) return;
  QFont font = painter.font();
  font.setPixelSize(band - 4);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(bottom.adjusted(band, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter,
                   ClipLengthText(*seconds));
}

}  // namespace

bool HasThumbnail(std::string_view kind) {
  return ReadByQt(kind) || recovery::ThumbnailOfKind(kind) != nullptr;
}

QImage MakeThumbnail(const QString& path, std::string_view kind, recovery::FileClass kindClass,
                     int size) {
  if (ReadByQt(kind)) return ReadWithQt(path, size);
  const recovery::ThumbnailMaker maker = recovery::ThumbnailOfKind(kind);
  const std::optional<recovery::Thumbnail> made =
      maker ? maker(path.toStdString(), size) : std::nullopt;
  if (!made) return {};
  QImage picture = ToImage(*made, size);
  if (kindClass == recovery::FileClass::Clip) MarkAsClip(picture, made->clipSeconds);
  return picture;
}

QString ClipLengthText(std::int64_t seconds) {
  // 3723 seconds give 1 hour, 62 % 60 = 2 minutes and 3 seconds: 1:02:03.
  const std::int64_t hours = seconds / 3600, minutes = seconds / 60 % 60;
  const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (hours > 0)
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest);
  return QStringLiteral("%1:%2").arg(minutes).arg(rest);
}

}  // namespace salvorin::app
