// The run-time library's list of strings, each with an associated object value, as far as the
// program uses it: items, and filling the list by splitting a text at a delimiter.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace salvorin::platform {

class EStringListError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

class TStringList {
 public:
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char delimiter) { delimiter_ = delimiter; }
  // Replaces the items by the pieces of `text` between delimiters, blanks included. An empty text
  // gives no items; a delimiter at the very end gives a final empty item.
  void SetDelimitedText(const std::string& text);

  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  // Raise EStringListError for an index outside the list.
  const std::string& Strings(std::int32_t index) const;
  std::intptr_t Objects(std::int32_t index) const;

  // Return the new item's index.
  std::int32_t Add(const std::string& s) { return AddObject(s, 0); }
  std::int32_t AddObject(const std::string& s, std::intptr_t object);
  void Clear() { items_.clear(); }

 private:
  struct Item {
    std::string text;
    std::intptr_t object = 0;
  };
  const Item& At(std::int32_t index) const;

  char delimiter_ = ',';
  std::vector<Item> items_;
};

}  // namespace salvorin::platform
