#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Hashing.h"
#include "core/Records.h"

namespace glintkey {

/// The persisted raw form of `UserSettings`: what the settings store reads
/// and writes under "triggerKeyCode", "triggerModifiers" and "labelLetters".
/// Each value is absent when nothing (or nothing of the right type) is stored.
struct StoredSettings {
  std::optional<int64_t> triggerKeyCode;
  std::optional<int64_t> triggerModifiers;
  /// Absent in files written before letters could be chosen.
  std::optional<std::string> labelLetters{};
  bool operator==(const StoredSettings&) const = default;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::StoredSettings> {
  std::size_t operator()(const glintkey::StoredSettings& s) const {
    return glintkey::hashAll(s.triggerKeyCode.has_value(), s.triggerKeyCode.value_or(0),
                             s.triggerModifiers.has_value(), s.triggerModifiers.value_or(0),
                             s.labelLetters.value_or(""));
  }
};
