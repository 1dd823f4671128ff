#pragma once

#include <string>
#include <string_view>

#include "app/overlay/Notice.h"
#include "core/Records.h"
#include "core/StoredSettings.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace glintkey {

/// The values that survive a restart: the trigger chord and two setup flags,
/// over the user's defaults. Turning the raw values into a valid trigger is
/// left to `UserSettings::fromStored`. Main thread only.
namespace SettingsStore {

inline constexpr std::string_view triggerKeyCodeKey = "triggerKeyCode";
inline constexpr std::string_view triggerModifiersKey = "triggerModifiers";
/// The chosen label letters; absent or empty follows the keyboard layout.
inline constexpr std::string_view labelLettersKey = "labelLetters";
/// Written true (never false) by the settings window once the setup is done.
inline constexpr std::string_view setupCompleteKey = "setupComplete";
/// Written true (never false) by the settings window each time access is asked for.
inline constexpr std::string_view accessibilityPromptedKey = "accessibilityPrompted";

/// The stored raw values as found: a value of another stored type than an
/// integer number is absent.
StoredSettings loadStored(const Defaults& defaults);
/// The stored trigger, or the standard one when it is missing or invalid.
UserSettings load(const Defaults& defaults);
/// Stores the chord's key code and raw modifier bits as integers. Both are
/// stored (and hold for the session) even when the first cannot be written;
/// fails with the reason of the last write that failed.
Result<void, std::string> save(Defaults& defaults, HotKey trigger);
/// Stores chosen label letters; none stores the empty text, which follows
/// the keyboard layout. Fails with why it was not written.
Result<void, std::string> saveLetters(Defaults& defaults, const std::optional<Alphabet>& letters);
/// False unless a Boolean true is stored.
bool setupComplete(const Defaults& defaults);
bool accessibilityPrompted(const Defaults& defaults);

/// What the notice says when settings could not be written.
std::string saveFailedMessage(std::string_view reason);

}  // namespace SettingsStore

/// Defaults that tell the user when a write fails: a setting that silently
/// does not survive the restart (a recorded chord, the finished setup) is
/// worse than one the user knows to fix. A failed write is logged with its
/// reason and shown in the notice; writes that keep failing for the same
/// reason are told once, until a write succeeds or the reason changes (one
/// save writes several keys). Main thread only, like the notice.
class ReportingDefaults final : public Defaults {
 public:
  ReportingDefaults(Defaults& stored, Log& log, Notice& notice)
      : stored_(stored), log_(log), notice_(notice) {}

  DefaultsValue object(std::string_view key) const override { return stored_.object(key); }
  Result<void, std::string> setBool(bool value, std::string_view key) override;
  Result<void, std::string> setInteger(int64_t value, std::string_view key) override;
  Result<void, std::string> setString(std::string_view value, std::string_view key) override;

 private:
  /// Tells `outcome` as the class comment says, and hands it on.
  Result<void, std::string> report(Result<void, std::string> outcome);

  Defaults& stored_;
  Log& log_;
  Notice& notice_;
  /// The failure last told; empty while writes succeed.
  std::string told_;
};

}  // namespace glintkey
