#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace glintkey {

struct LooseValue;

/// A map from key string to a loosely typed value, as the window server
/// describes a window. Keys are compared as strings.
using LooseMap = std::map<std::string, LooseValue, std::less<>>;

/// A loosely typed value: an integer, a floating-point number, a string, or a
/// nested map. Readers check the kind they need and treat any other as absent.
struct LooseValue {
  std::variant<std::int64_t, double, std::string, LooseMap> value;

  LooseValue() : value(std::int64_t{0}) {}
  LooseValue(std::int64_t v) : value(v) {}
  LooseValue(int v) : value(std::int64_t{v}) {}
  LooseValue(double v) : value(v) {}
  LooseValue(std::string v) : value(std::move(v)) {}
  LooseValue(const char* v) : value(std::string(v)) {}
  LooseValue(LooseMap v) : value(std::move(v)) {}

  bool operator==(const LooseValue&) const = default;
};

/// One window's description as the desktop query hands it to the window model.
using WindowDescription = LooseMap;

}  // namespace glintkey
