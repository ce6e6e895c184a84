// The table of kinds the scan knows, and the user's choice among them.
#pragma once

#include <string>
#include <string_view>

#include "recovery/kinds/Families.h"
#include "recovery/support/Fault.h"

namespace salvorin::recovery {

// Every known kind, in the order the scan tries them on a sector (the first that accepts it
// decides); a custom signature is tried after all of them.
const kinds::KindList& KnownKinds();

// The kinds a run looks for unless told otherwise.
inline constexpr std::string_view kDefaultKinds = "jpeg,avi";

// The kind of that name, or null.
const Kind* FindKind(std::string_view name);

// The kinds chosen, in the table's order, or why the list cannot be taken, naming the word.
using KindChoice = Result<kinds::KindList>;

// A comma-separated list of kind names, or "all". Blanks around names are ignored; an empty
// list chooses no kind.
KindChoice ChooseKinds(std::string_view list);

// The class's name as the user reads it: "photo", "RAW", "clip", "sound", "other".
std::string_view ClassName(FileClass fileClass);

}  // namespace salvorin::recovery
