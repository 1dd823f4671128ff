#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace glintkey {

/// The error side of a `Result`, made with `fail(error)`.
template <typename E>
struct Failure {
  E error;
  bool operator==(const Failure&) const = default;
};

template <typename E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

/// A value or an error. Used instead of `std::expected` so that the core and
/// the wire format also build with compilers whose library lacks it (the
/// fuzzing build uses clang).
template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool hasValue() const { return state_.index() == 0; }
  explicit operator bool() const { return hasValue(); }

  const T& value() const& {
    assert(hasValue() && "Result holds an error");
    return std::get<0>(state_);
  }
  T& value() & {
    assert(hasValue() && "Result holds an error");
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(hasValue() && "Result holds an error");
    return std::get<0>(std::move(state_));
  }
  const E& error() const {
    assert(!hasValue() && "Result holds a value");
    return std::get<1>(state_).error;
  }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }

  bool operator==(const Result&) const = default;

 private:
  std::variant<T, Failure<E>> state_;
};

}  // namespace glintkey
