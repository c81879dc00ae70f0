/*
 * Carries either a value or an error sentence out of a function, so that failures travel as return
 * values. fail() builds an Error, which converts implicitly to any Result, and a function can
 * therefore return a plain value or a fail(...) directly. Callers test the Result before reading
 * either side; QB_TRY does this for steps whose value is not needed, evaluating its expression
 * once.
 */
#pragma once
// A value or the user-facing sentence that explains why there is none.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace qb {

struct Error {
  std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors pick the alternative by position, 0 for the value and 1 for the error, and
  // ok() relies on that numbering.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { assert(!ok()); return std::get<1>(state_).message; }
  // Callable only on an expiring Result, so a named one needs std::move. The message is moved out,
  // but the Result still counts as failed.
  Error take_error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  // A default-built Result<void> is a success, which is why `return {};` ends a function that
  // worked.
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { assert(failed_); return error_; }
  Error take_error() && { assert(failed_); return Error{std::move(error_)}; }

 private:
  std::string error_;
  // Kept apart from the text, so an error with an empty message is still a failure.
  bool failed_ = false;
};

}  // namespace qb

// Returns the error of a failed Result from the enclosing function.
#define QB_TRY(expr)                                        \
  do {                                                      \
    auto qb_try_result_ = (expr);                           \
    if (!qb_try_result_) return std::move(qb_try_result_).take_error(); \
  } while (0)
