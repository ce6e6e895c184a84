#include <array>
#include <utility>

#include "recovery/thumbnails/Thumbnail.h"

namespace salvorin::recovery {
namespace {

using Entry = std::pair<std::string_view, ThumbnailMaker>;

// Each library's kinds are listed only where the build has it (see CMakeLists.txt).
constexpr auto kMakers = std::to_array<Entry>({
    {"", nullptr},  // a list without libraries is not empty: no kind has this name
#ifdef SALVORIN_CHECK_HEIF
    {"heic", HeifThumbnail},
#endif
#ifdef SALVORIN_CHECK_RAW
    {"cr2", RawThumbnail}, {"cr3", RawThumbnail}, {"nef", RawThumbnail},
    {"arw", RawThumbnail}, {"dng", RawThumbnail}, {"orf", RawThumbnail},
    {"rw2", RawThumbnail}, {"pef", RawThumbnail}, {"raf", RawThumbnail},
#endif
#ifdef SALVORIN_CHECK_CLIP
    {"mp4", [](const std::string& name, int size) { return ClipThumbnail(name, "mov", size); }},
    {"mts", [](const std::string& name, int size) { return ClipThumbnail(name, "mpegts", size); }},
    {"avi", [](const std::string& name, int size) { return ClipThumbnail(name, "avi", size); }},
#endif
});

}  // namespace

ThumbnailMaker ThumbnailOfKind(std::string_view kind) {
  for (const auto& [name, maker] : kMakers)
    if (name == kind) return maker;
  return nullptr;
}

}  // namespace salvorin::recovery
