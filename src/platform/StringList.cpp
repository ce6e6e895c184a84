/*
 * Fills a list by splitting text at a one-character delimiter, and reads items back by index. Both
 * getters go through At, which checks the range before touching the vector.
 */
#include "platform/StringList.h"

namespace salvorin::platform {

void TStringList::SetDelimitedText(const std::string& text) {
  Clear();
  if (text.empty()) return;
  std::string::size_type start = 0;
  for (auto at = text.find(delimiter_); at != std::string::npos; at = text.find(delimiter_, start)) {
    Add(text.substr(start, at - start));
    start = at + 1;
  }
  // Adds the piece after the last delimiter: for "a,b," start is 4, the text's length, so substr
  // gives an empty item.
  Add(text.substr(start));
}

const std::string& TStringList::Strings(std::int32_t index) const { return At(index).text; }

std::intptr_t TStringList::Objects(std::int32_t index) const { return At(index).object; }

std::int32_t TStringList::AddObject(const std::string& s, std::intptr_t object) {
  items_.push_back({s, object});
  return Count() - 1;
}

const TStringList::Item& TStringList::At(std::int32_t index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<std::size_t>(index)];
}

}  // namespace salvorin::platform
