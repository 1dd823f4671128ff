#pragma once

#include <string_view>

#include "core/Records.h"
#include "core/StoredSettings.h"
#include "platform/Defaults.h"

namespace glintkey {

/// The values that survive a restart: the trigger chord and two setup flags,
/// over the user's defaults. Turning the raw values into a valid trigger is
/// left to `UserSettings::fromStored`. Main thread only.
namespace SettingsStore {

inline constexpr std::string_view triggerKeyCodeKey = "triggerKeyCode";
inline constexpr std::string_view triggerModifiersKey = "triggerModifiers";
/// Written true (never false) by the settings window once the setup is done.
inline constexpr std::string_view setupCompleteKey = "setupComplete";
/// Written true (never false) by the settings window each time access is asked for.
inline constexpr std::string_view accessibilityPromptedKey = "accessibilityPrompted";

/// The stored raw values as found: a value of another stored type than an
/// integer number is absent.
StoredSettings loadStored(const Defaults& defaults);
/// The stored trigger, or the standard one when it is missing or invalid.
UserSettings load(const Defaults& defaults);
/// Stores the chord's key code and raw modifier bits as integers.
void save(Defaults& defaults, HotKey trigger);
/// False unless a Boolean true is stored.
bool setupComplete(const Defaults& defaults);
bool accessibilityPrompted(const Defaults& defaults);

}  // namespace SettingsStore

}  // namespace glintkey
