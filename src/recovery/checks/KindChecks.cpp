#include "recovery/checks/KindChecks.h"

#include <array>
#include <utility>

namespace salvorin::recovery {
namespace {

using Entry = std::pair<std::string_view, KindCheck>;

// Each decoder's kinds are listed only where the build has it (see CMakeLists.txt).
constexpr auto kChecks = std::to_array<Entry>({
    {"jpeg", CheckJpegFile},
    {"wav", CheckWaveFile},
#ifdef SALVORIN_CHECK_HEIF
    {"heic", CheckHeifFile},
#endif
#ifdef SALVORIN_CHECK_RAW
    {"cr2", CheckRawFile}, {"cr3", CheckRawFile}, {"nef", CheckRawFile},
    {"arw", CheckRawFile}, {"dng", CheckRawFile}, {"orf", CheckRawFile},
    {"rw2", CheckRawFile}, {"pef", CheckRawFile}, {"raf", CheckRawFile},
#endif
#ifdef SALVORIN_CHECK_CLIP
    {"mp4", [](const std::string& name) { return CheckClipFile(name, "mov"); }},
    {"mts", [](const std::string& name) { return CheckClipFile(name, "mpegts"); }},
    {"avi", [](const std::string& name) { return CheckClipFile(name, "avi"); }},
#endif
#ifdef SALVORIN_CHECK_PNG
    {"png", CheckPngFile},
#endif
#ifdef SALVORIN_CHECK_GIF
    {"gif", CheckGifFile},
#endif
#ifdef SALVORIN_CHECK_TIFF
    {"tif", CheckTiffFile},
#endif
});

}  // namespace

KindCheck CheckOfKind(std::string_view kind) {
  for (const auto& [name, check] : kChecks)
    if (name == kind) return check;
  return nullptr;
}

Integrity CheckAsKind(const std::string& fileName, std::string_view kind) {
  const KindCheck check = CheckOfKind(kind);
  return check ? check(fileName) : Integrity::Unchecked;
}

}  // namespace salvorin::recovery
