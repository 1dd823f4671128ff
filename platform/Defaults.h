#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/Result.h"

namespace glintkey {

/// One stored value as the defaults store hands it out, with its stored type
/// kept: a caller asking for an integer must not be handed a string that
/// happens to hold digits.
struct DefaultsValue {
  /// Nothing is stored under the key.
  struct Absent {
    bool operator==(const Absent&) const = default;
  };
  /// A stored type none of the others describe (an array, an object, null).
  struct Other {
    bool operator==(const Other&) const = default;
  };
  using Value = std::variant<Absent, bool, int64_t, double, std::string, Other>;

  Value value = Absent{};

  static DefaultsValue absent() { return {Absent{}}; }
  static DefaultsValue boolean(bool b) { return {b}; }
  static DefaultsValue integer(int64_t i) { return {i}; }
  static DefaultsValue real(double d) { return {d}; }
  static DefaultsValue string(std::string s) { return {std::move(s)}; }
  static DefaultsValue other() { return {Other{}}; }

  bool isAbsent() const { return std::holds_alternative<Absent>(value); }
  std::optional<bool> asBool() const {
    if (const auto* b = std::get_if<bool>(&value)) return *b;
    return std::nullopt;
  }
  std::optional<int64_t> asInteger() const {
    if (const auto* i = std::get_if<int64_t>(&value)) return *i;
    return std::nullopt;
  }
  bool operator==(const DefaultsValue&) const = default;
};

/// The user's persistent key-value defaults. Abstract so that the settings
/// store can be tested against memory; the real store is a file. A value
/// that cannot be persisted still holds for the rest of the process; the
/// write fails with the reason. Main thread only.
class Defaults {
 public:
  virtual ~Defaults() = default;

  /// What is stored under `key`, with its type.
  virtual DefaultsValue object(std::string_view key) const = 0;
  /// Stores `value` under `key`; fails with why it did not reach persistent
  /// storage (it holds for the rest of the process all the same).
  virtual Result<void, std::string> setBool(bool value, std::string_view key) = 0;
  virtual Result<void, std::string> setInteger(int64_t value, std::string_view key) = 0;
  virtual Result<void, std::string> setString(std::string_view value, std::string_view key) = 0;
};

}  // namespace glintkey
