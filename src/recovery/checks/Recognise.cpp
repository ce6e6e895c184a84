/*
 * Finds the kind of a file from its content or its name. RecogniseFile reads the first sector and
 * the lookahead and lets RecogniseKind offer them to the known kinds; only when none accepts does
 * KindOfExtension search their lists of extensions. In both searches the first match wins, so the
 * order of KnownKinds matters.
 */
#include "recovery/checks/Recognise.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

#include "recovery/kinds/KindTable.h"

namespace salvorin::recovery {
namespace {

// Whether the blank-separated `extensions` hold `wanted`.
bool ListsExtension(std::string_view extensions, std::string_view wanted) {
  while (!extensions.empty()) {
    // With no blank left, find gives npos and min makes it the rest: ".mov .mp4" yields ".mov",
    // then ".mp4".
    const std::size_t blank = std::min(extensions.find(' '), extensions.size());
    if (extensions.substr(0, blank) == wanted) return true;
    extensions.remove_prefix(std::min(blank + 1, extensions.size()));
  }
  return false;
}

}  // namespace

const Kind* RecogniseKind(std::span<const std::uint8_t> start) {
  std::array<std::uint8_t, kSectorSize> sector{};
  const std::size_t inSector = std::min<std::size_t>(start.size(), kSectorSize);
  std::copy_n(start.begin(), inSector, sector.begin());
  // Empty when the start fits within one sector.
  const auto following = start.subspan(inSector);
  for (const Kind* kind : KnownKinds())
    if (!kind->Identify(sector.data(), following).empty()) return kind;
  return nullptr;
}

const Kind* KindOfExtension(std::string_view extension) {
  std::string wanted(extension);
  // Through unsigned char, as tolower is undefined for negative values.
  std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (wanted == ".jpeg") wanted = ".jpg";
  for (const Kind* kind : KnownKinds())
    if (ListsExtension(kind->Extensions(), wanted)) return kind;
  return nullptr;
}

const Kind* RecogniseFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::vector<std::uint8_t> start(kSectorSize + kLookahead);
  in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
  if (in.bad()) return nullptr;
  // A file shorter than the buffer is no error: just the bytes read are kept, and none at all
  // leaves the extension to decide.
  start.resize(static_cast<std::size_t>(in.gcount()));
  const Kind* kind = start.empty() ? nullptr : RecogniseKind(start);
  return kind ? kind : KindOfExtension(std::filesystem::path(fileName).extension().string());
}

}  // namespace salvorin::recovery
