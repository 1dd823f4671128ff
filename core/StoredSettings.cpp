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

namespace {

std::optional<HotKey> storedTrigger(const StoredSettings& stored) {
  if (!stored.triggerKeyCode || !isAtMost(*stored.triggerKeyCode, kMaxStoredKeyCode)) return std::nullopt;
  if (!stored.triggerModifiers || !isAtMost(*stored.triggerModifiers, kMaxStoredModifiers))
    return std::nullopt;
  const auto chord = HotKey::validated(static_cast<uint16_t>(*stored.triggerKeyCode),
                                       Modifiers{static_cast<uint8_t>(*stored.triggerModifiers)});
  if (!chord) return std::nullopt;
  return chord.value();
}

}  // namespace

UserSettings UserSettings::fromStored(const StoredSettings& stored) {
  UserSettings settings = standard();
  if (const auto chord = storedTrigger(stored)) settings.trigger = *chord;
  // Letters that do not form an alphabet follow the layout, as if none were
  // stored; whether this layout types them is for the application to judge.
  if (stored.labelLetters) settings.letters = Alphabet::make(*stored.labelLetters);
  return settings;
}

StoredSettings UserSettings::stored() const {
  StoredSettings result{.triggerKeyCode = trigger.keyCode, .triggerModifiers = trigger.modifiers.rawValue};
  if (letters) result.labelLetters = letters->characters();
  return result;
}

}  // namespace glintkey
