// A value, or the errno that kept the system from giving it.
#pragma once

#include <utility>
#include <variant>

namespace salvorin::platform::linux_backend {

// Holds one of the two at a time, and the bool test tells which. Reading the other one throws
// std::bad_variant_access, so test before using *, -> or error().
template <class T>
class SysResult {
 public:
  static SysResult Ok(T value) { return SysResult(std::move(value)); }
  static SysResult Error(int error) { return SysResult(ErrorNumber{error}); }

  explicit operator bool() const { return std::holds_alternative<T>(state_); }
  const T& operator*() const { return std::get<T>(state_); }
  const T* operator->() const { return &std::get<T>(state_); }
  int error() const { return std::get<ErrorNumber>(state_).value; }

 private:
  // A type of its own keeps the error apart from the value when T is itself int, as in
  // SysResult<int>.
  struct ErrorNumber {
    int value;
  };
  explicit SysResult(T value) : state_(std::move(value)) {}
  explicit SysResult(ErrorNumber error) : state_(error) {}

  std::variant<T, ErrorNumber> state_;
};

}  // namespace salvorin::platform::linux_backend
