#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "core/Hashing.h"

namespace glintkey {

/// The outcome of registering the trigger as a system-wide hot key: either
/// registered, or failed with the status the registration returned.
struct [[nodiscard]] HotKeyRegistration {
  struct Registered {
    bool operator==(const Registered&) const = default;
  };
  struct Failed {
    int32_t status = 0;
    bool operator==(const Failed&) const = default;
  };
  using Value = std::variant<Registered, Failed>;

  Value value = Registered{};

  static HotKeyRegistration registered() { return {Registered{}}; }
  static HotKeyRegistration failed(int32_t status) { return {Failed{status}}; }

  bool isRegistered() const { return std::holds_alternative<Registered>(value); }
  bool operator==(const HotKeyRegistration&) const = default;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::HotKeyRegistration> {
  std::size_t operator()(const glintkey::HotKeyRegistration& r) const {
    const auto* failed = std::get_if<glintkey::HotKeyRegistration::Failed>(&r.value);
    return glintkey::hashAll(r.value.index(), failed ? failed->status : 0);
  }
};
