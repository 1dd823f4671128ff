/*
 * Translates between raw defaults and typed settings, and wraps the defaults so that failed writes
 * are told. Loading drops values of the wrong type before UserSettings::fromStored sees them.
 * ReportingDefaults passes reads straight through, while its writes go through report, which
 * compares each outcome with the failure last told.
 */
#include "app/settings/SettingsStore.h"

#include <cmath>
#include <limits>

namespace glintkey {
namespace SettingsStore {

namespace {

/// A stored number that is an exact integer; anything else (a string, a
/// Boolean, a fraction, a number beyond the integer range) is absent.
std::optional<int64_t> integer(const Defaults& defaults, std::string_view key) {
  const auto value = defaults.object(key);
  if (auto i = value.asInteger()) return i;
  if (const auto* d = std::get_if<double>(&value.value)) {
    // 2^63 is the first double past the range; the bounds are exact doubles.
    constexpr double lowest = -9223372036854775808.0;
    // The upper bound is exclusive because the largest int64_t has no exact double and would round
    // up to 2^63, which the cast cannot represent. So 12.0 gives 12, while 12.5 and 2^63 are
    // absent.
    constexpr double beyond = 9223372036854775808.0;
    if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= lowest && *d < beyond)
      return static_cast<int64_t>(*d);
  }
  return std::nullopt;
}

bool flag(const Defaults& defaults, std::string_view key) {
  return defaults.object(key).asBool().value_or(false);
}

}  // namespace

StoredSettings loadStored(const Defaults& defaults) {
  StoredSettings stored;
  stored.triggerKeyCode = integer(defaults, triggerKeyCodeKey);
  stored.triggerModifiers = integer(defaults, triggerModifiersKey);
  const DefaultsValue letterValue = defaults.object(labelLettersKey);
  if (const auto* letters = std::get_if<std::string>(&letterValue.value)) {
    // The empty text is what saveLetters writes for no letters, so it has to read back as none.
    if (!letters->empty()) stored.labelLetters = *letters;
  }
  return stored;
}

UserSettings load(const Defaults& defaults) { return UserSettings::fromStored(loadStored(defaults)); }

Result<void, std::string> save(Defaults& defaults, HotKey trigger) {
  const auto keyCode = defaults.setInteger(trigger.keyCode, triggerKeyCodeKey);
  const auto modifiers = defaults.setInteger(trigger.modifiers.rawValue, triggerModifiersKey);
  // If the modifiers were written, the key code's outcome decides; if not, their own reason wins.
  // Failures "a" then "b" give "b"; "a" then success gives "a".
  return modifiers ? keyCode : modifiers;
}

Result<void, std::string> saveLetters(Defaults& defaults, const std::optional<Alphabet>& letters) {
  return defaults.setString(letters ? std::string_view(letters->characters()) : std::string_view(),
                            labelLettersKey);
}

bool setupComplete(const Defaults& defaults) { return flag(defaults, setupCompleteKey); }

bool accessibilityPrompted(const Defaults& defaults) { return flag(defaults, accessibilityPromptedKey); }

std::string saveFailedMessage(std::string_view reason) {
  return "Settings couldn't be saved: " + std::string(reason) + ".";
}

}  // namespace SettingsStore

Result<void, std::string> ReportingDefaults::setBool(bool value, std::string_view key) {
  return report(stored_.setBool(value, key));
}

Result<void, std::string> ReportingDefaults::setInteger(int64_t value, std::string_view key) {
  return report(stored_.setInteger(value, key));
}

Result<void, std::string> ReportingDefaults::setString(std::string_view value, std::string_view key) {
  return report(stored_.setString(value, key));
}

Result<void, std::string> ReportingDefaults::report(Result<void, std::string> outcome) {
  std::string error = outcome ? std::string() : outcome.error();
  // Success counts as the empty reason. For the outcomes "full", "full", success, "full", the
  // first and the last are told: the second equals told_, and the success clears it without a
  // notice.
  if (error == told_) return outcome;
  told_ = std::move(error);
  if (told_.empty()) return outcome;
  log_.write(LogLevel::defaultLevel, "settings not saved: " + told_);
  notice_.show(SettingsStore::saveFailedMessage(told_));
  return outcome;
}

}  // namespace glintkey
