/*
 * Converts between the raw stored numbers and `UserSettings`. Loading accepts the stored pair only
 * as a whole: if either value is absent or out of range, or the chord fails validation, both give
 * way to the standard trigger.
 */
#include "core/StoredSettings.h"

#include "core/HintConfig.h"
#include "core/Keys.h"

namespace glintkey {

namespace {

constexpr uint64_t kMaxStoredKeyCode = 127;
constexpr uint64_t kMaxStoredModifiers = 15;

/// Read as unsigned, so that negative values fall outside the range.
bool isAtMost(int64_t value, uint64_t max) { return static_cast<uint64_t>(value) <= max; }

}  // namespace

UserSettings UserSettings::standard() { return UserSettings{HintConfig::standard().trigger}; }

UserSettings UserSettings::fromStored(const StoredSettings& stored) {
  if (!stored.triggerKeyCode || !isAtMost(*stored.triggerKeyCode, kMaxStoredKeyCode)) return standard();
  if (!stored.triggerModifiers || !isAtMost(*stored.triggerModifiers, kMaxStoredModifiers)) return standard();
  // The range checks above must come first, because these casts drop high bits: a stored key code
  // of 65541 would otherwise turn into 5.
  const auto chord = HotKey::validated(static_cast<uint16_t>(*stored.triggerKeyCode),
                                       Modifiers{static_cast<uint8_t>(*stored.triggerModifiers)});
  if (!chord) return standard();
  return UserSettings{chord.value()};
}

StoredSettings UserSettings::stored() const {
  return StoredSettings{.triggerKeyCode = trigger.keyCode, .triggerModifiers = trigger.modifiers.rawValue};
}

}  // namespace glintkey
