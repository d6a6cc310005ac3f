// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zeda {

// Why a call failed: the system's error number for it (EIO, ENOENT, ...; positive,
// or 0 where no number says it, such as a library's refusal) and one line of words
// for the user, without the program's name or a line end. Either may be missing: a
// low call that has only the number leaves the words to its caller. A Result is made
// from it: `return Error{EIO, "cannot write"};`.
struct Error {
  Error() = default;
  explicit Error(int error_code, std::string line = {})
      : code(error_code), words(std::move(line)) {}

  int code = 0;
  std::string words;

  // The system's error `code` in the system's own words ("No such file or directory").
  static Error system(int code) { return Error{code, std::strerror(code)}; }
};

// What a call that can fail returns: its value, or the Error that says why not.
// Shaped as std::expected<T, Error>: has_value(), `if (result)`, *, -> and value()
// for the value, error() for the failure, so that the move to it is mechanical.
// Asking a failure for its value, or a value for its error, is a programming error
// and aborts the program.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
  // The value or the error of a result whose value this one's can be made from (a
  // derived object's pointer for the base's).
  template <class U>
  requires(!std::is_same_v<U, T> && std::is_constructible_v<T, U&&>) Result(Result<U>&& other)
      : state_(other ? State(std::in_place_index<0>, T(std::move(*other)))
                     : State(std::in_place_index<1>, std::move(other).error())) {}

  bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return *get_if_value(); }
  const T& value() const& { return *get_if_value(); }
  T&& value() && { return std::move(*get_if_value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*get_if_value()); }
  T* operator->() { return get_if_value(); }
  const T* operator->() const { return get_if_value(); }
  template <class U>
  T value_or(U&& other) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(other));
  }

  const Error& error() const& { return *get_if_error(); }
  Error&& error() && { return std::move(*get_if_error()); }

 private:
  T* get_if_value() { return checked(std::get_if<0>(&state_)); }
  const T* get_if_value() const { return checked(std::get_if<0>(&state_)); }
  Error* get_if_error() { return checked(std::get_if<1>(&state_)); }
  const Error* get_if_error() const { return checked(std::get_if<1>(&state_)); }
  template <class P>
  static P* checked(P* p) {
    if (p == nullptr) std::abort();
    return p;
  }

  using State = std::variant<T, Error>;
  State state_;
};

// A call that gives nothing back but can fail: a default Result is a success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool has_value() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  // Nothing to give; aborts on a failure, as value() does.
  void value() const {
    if (error_) std::abort();
  }

  const Error& error() const& {
    if (!error_) std::abort();
    return *error_;
  }
  Error&& error() && {
    if (!error_) std::abort();
    return std::move(*error_);
  }

 private:
  // A success makes no Error at all: it is a flag, as cheap as the bool it replaces.
  std::optional<Error> error_;
};

// The error number of `result`: 0 for a success, never for a failure. A failure
// that no system number says (a library's refusal) counts as EIO, a failure of
// input or output, so that a caller that looks at the number alone still sees it.
template <class T>
int error_code(const Result<T>& result) noexcept {
  if (result) return 0;
  return result.error().code != 0 ? result.error().code : EIO;
}

}  // namespace zeda
