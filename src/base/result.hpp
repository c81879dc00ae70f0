/*
 * Carries either a value or an error message as a return value, so failure needs no exception.
 * Functions return a plain value or an Error and the implicit constructors wrap it; callers test
 * the result before touching either side. The macro at the end passes an error upward with a plain
 * return, so it cannot be used inside a coroutine.
 */
#pragma once
// A value or the user-facing sentence that explains why there is none.

#include <cassert>
#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qb {

struct Error {
  std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class Result;

template <class T>
inline constexpr bool is_result = false;
// Lets the converting constructor below turn away other Results, which have their own conversion.
template <class T>
inline constexpr bool is_result<Result<T>> = true;

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
  // A value of another type that makes a T, e.g. one JSON flavour answered where another is expected.
  template <class U>
    requires(!std::same_as<std::remove_cvref_t<U>, T> && !std::same_as<std::remove_cvref_t<U>, Error> &&
             !is_result<std::remove_cvref_t<U>> && std::constructible_from<T, U &&>)
  Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  // Converts between Results whose value types differ. The state is tested first and only the
  // matching side is moved out.
  template <class U>
    requires(!std::same_as<U, T> && std::constructible_from<T, U &&>)
  Result(Result<U>&& other)
      : state_(other ? std::variant<T, Error>(std::in_place_index<0>, T(std::move(other).value()))
                     : std::variant<T, Error>(std::in_place_index<1>, std::move(other).take_error())) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Calling this on an error is a caller's mistake: the assertion stops debug builds, and without
  // assertions std::get throws.
  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  // Moves the value out but leaves the state as it was, so ok() stays true afterwards.
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { assert(!ok()); return std::get<1>(state_).message; }
  Error take_error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { assert(failed_); return error_; }
  Error take_error() && { assert(failed_); return Error{std::move(error_)}; }

 private:
  std::string error_;
  // Kept apart from the message, so an error with an empty message still counts as a failure.
  bool failed_ = false;
};

}  // namespace qb

// Returns the error of a failed Result from the enclosing function.
#define QB_TRY(expr)                                        \
  do {                                                      \
    auto qb_try_result_ = (expr);                           \
    if (!qb_try_result_) return std::move(qb_try_result_).take_error(); \
  } while (0)
