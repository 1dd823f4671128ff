#pragma once

#include <cassert>
#include <optional>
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

/// The success of a `Result<void, E>`, made with `ok()`.
struct Ok {
  bool operator==(const Ok&) const = default;
};

inline constexpr Ok ok() { return {}; }

/// A value or an error: the one shape of a call that can fail. Used instead
/// of `std::expected` so that the core and the wire format also build with
/// compilers whose library lacks it (the fuzzing build uses clang).
/// `Result<void, E>` is a call that has nothing to hand back but can fail;
/// `std::optional` stays for values that may simply be absent.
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

/// Success or an error, for calls with nothing to hand back: `return ok();`
/// or `return fail(error);`.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result(Ok) {}
  Result(Failure<E> failure) : error_(std::move(failure.error)) {}

  bool hasValue() const { return !error_.has_value(); }
  explicit operator bool() const { return hasValue(); }

  const E& error() const {
    assert(!hasValue() && "Result holds success");
    return *error_;
  }

  bool operator==(const Result&) const = default;

 private:
  std::optional<E> error_;
};

}  // namespace glintkey

/// Evaluates `expr` (a `Result`) and, when it failed, returns its error from
/// the enclosing function, which must return a `Result` with the same error
/// type; otherwise goes on (the value, if any, is dropped: bind it yourself
/// where it is needed).
///   GLINTKEY_TRY(writeFile(path, text));
#define GLINTKEY_TRY(expr)                                          \
  do {                                                              \
    if (auto glintkeyTried_ = (expr); !glintkeyTried_) /* NOLINT */ \
      return ::glintkey::fail(glintkeyTried_.error());              \
  } while (false)
