// The pictures the window of rescued files shows: photos, the previews of RAW files and the first
// frames of clips, each fitted into a square; a clip's carries a mark and the clip's length.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <string_view>

#include "recovery/kinds/Kind.h"

namespace salvorin::app {

// Whether this build makes thumbnails of files of `kind` ("jpeg", "heic", "mp4").
bool HasThumbnail(std::string_view kind);

// The thumbnail of the file `path` of `kind`, at most `size` pixels wide and tall; null when the
// file makes no picture. A clip's is marked as one.
QImage MakeThumbnail(const QString& path, std::string_view kind, recovery::FileClass kindClass,
                     int size);

// A clip's length as players show it: "0:12", "12:05", "1:02:03".
QString ClipLengthText(std::int64_t seconds);

}  // namespace salvorin::app
