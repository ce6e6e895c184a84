// Learning a file's kind from its own bytes, as the scan knows a file it rescues.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "recovery/kinds/Kind.h"

namespace salvorin::recovery {

// The first known kind whose sector test accepts `start` (the first sector, then up to
// kLookahead bytes more); null when none does. A start shorter than a sector is tested as if
// zeros followed it.
const Kind* RecogniseKind(std::span<const std::uint8_t> start);

// The kind whose files get `extension` (".mp4", dot included, any case; ".jpeg" is a JPEG's too);
// null when none does.
const Kind* KindOfExtension(std::string_view extension);

// The kind of the file `fileName` by its first bytes, else by its extension: a file whose first
// sector is lost is still checked as what its name says; null when neither tells.
const Kind* RecogniseFile(const std::string& fileName);

}  // namespace salvorin::recovery
