/*
 * Joins the kinds of each family into one table, and looks names up in it or turns the user's list
 * into kinds. The order of the families, and of the kinds within each, is the order of the table.
 */
#include "recovery/kinds/KindTable.h"

#include <algorithm>

#include "recovery/text/Messages.h"

namespace salvorin::recovery {
namespace {

kinds::KindList MakeTable() {
  kinds::KindList table;
  for (const auto family : kinds::kFamilies) {
    const kinds::KindList kinds = family();
    table.insert(table.end(), kinds.begin(), kinds.end());
  }
  return table;
}

std::string_view Trimmed(std::string_view word) {
  const auto first = word.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return word.substr(first, word.find_last_not_of(" \t") - first + 1);
}

}  // namespace

const kinds::KindList& KnownKinds() {
  // Built on the first call and kept, so the reference stays valid for later callers.
  static const kinds::KindList table = MakeTable();
  return table;
}

const Kind* FindKind(std::string_view name) {
  for (const Kind* kind : KnownKinds())
    if (kind->Name() == name) return kind;
  return nullptr;
}

KindChoice ChooseKinds(std::string_view list) {
  if (Trimmed(list) == "all") return KnownKinds();
  std::vector<const Kind*> chosen;
  while (!list.empty()) {
    // Without a comma find gives npos, which min turns into the length: "gif" is taken whole, and
    // 3 characters, not 4, are removed below.
    const std::size_t comma = std::min(list.find(','), list.size());
    const std::string_view word = Trimmed(list.substr(0, comma));
    list.remove_prefix(std::min(comma + 1, list.size()));
    if (word.empty()) continue;
    const Kind* kind = FindKind(word);
    if (kind == nullptr) return Fault(messages::UnknownKind(word));
    chosen.push_back(kind);
  }
  // Walking the table instead of the user's list restores its order and drops repeats:
  // "gif,png,gif" gives png, then gif.
  kinds::KindList inOrder;
  for (const Kind* kind : KnownKinds())
    if (std::find(chosen.begin(), chosen.end(), kind) != chosen.end()) inOrder.push_back(kind);
  return inOrder;
}

std::string_view ClassName(FileClass fileClass) {
  switch (fileClass) {
    case FileClass::Photo: return "photo";
    case FileClass::Raw: return "RAW";
    case FileClass::Clip: return "clip";
    case FileClass::Sound: return "sound";
    case FileClass::Other: return "other";
  }
  return "other";
}

}  // namespace salvorin::recovery
