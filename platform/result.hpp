// Success-or-error values passed across subsystem boundaries instead of exceptions.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumeto {

// The error side of a Result: wraps the error value so that Result<std::string> stays unambiguous.
template <typename E>
struct Err {
  E value;
};
template <typename E>
Err(E) -> Err<E>;
inline Err<std::string> error(std::string message) {
  return Err<std::string>{std::move(message)};
}

template <typename T, typename E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <typename U>
  requires std::is_convertible_v<U, E> Result(Err<U> err)
      : v_(std::in_place_index<1>, E(std::move(err.value))) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

// Result of an operation that yields nothing on success.
struct Unit {
  bool operator==(const Unit&) const = default;
};
template <typename E = std::string>
using Status = Result<Unit, E>;
inline Status<> ok() {
  return Unit{};
}

}  // namespace lumeto
