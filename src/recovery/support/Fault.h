// How the engines' units say that something failed: a Fault holds the user's words with the
// system's reason, empty when nothing failed; a Result holds a value or the fault that kept it
// from being made. Within one engine a fault met deep in its loop may be raised as that engine's
// failure and caught at the loop's top, where it becomes the outcome; it never crosses a unit's
// interface as an exception.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace salvorin::recovery {

class [[nodiscard]] Fault {
 public:
  Fault() = default;
  explicit Fault(std::string text) : text_(std::move(text)) {}

  explicit operator bool() const { return !text_.empty(); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a result
  Result(Fault fault) : fault_(std::move(fault)) {}  // NOLINT: so is a fault

  bool Failed() const { return static_cast<bool>(fault_); }
  const Fault& Why() const { return fault_; }
  // Only when it did not fail.
  T& Value() { return *value_; }
  const T& Value() const { return *value_; }

 private:
  std::optional<T> value_;
  Fault fault_;
};

}  // namespace salvorin::recovery
