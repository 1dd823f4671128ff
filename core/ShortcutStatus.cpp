/*
 * Works out whether the trigger chord is usable and words the result for the user. The constructor
 * classifies once through `statusOf`; `menuText` and `problem` then only read the stored value, so
 * a changed trigger or registration needs a new object.
 */
#include "core/ShortcutStatus.h"

namespace glintkey {
namespace {

ShortcutStatus::Value statusOf(const HotKeyRegistration& registration, const HotKey& trigger,
                               const std::unordered_set<HotKey>& desktopShortcuts) {
  // Tested before the registration result, so a chord that is taken by the desktop and also failed
  // to register reports the desktop, and its error code is dropped.
  if (desktopShortcuts.contains(trigger)) return ShortcutStatus::TakenByDesktop{};
  if (const auto* failed = std::get_if<HotKeyRegistration::Failed>(&registration.value))
    return ShortcutStatus::NotRegistered{failed->status};
  return ShortcutStatus::Registered{};
}

}  // namespace

ShortcutStatus::ShortcutStatus(const HotKeyRegistration& registration, const HotKey& trigger,
                               const std::unordered_set<HotKey>& desktopShortcuts)
    : value_(statusOf(registration, trigger, desktopShortcuts)) {}

std::string ShortcutStatus::menuText() const {
  if (std::holds_alternative<Registered>(value_)) return "registered";
  if (std::holds_alternative<TakenByDesktop>(value_)) return "taken by a desktop shortcut";
  // `std::get` cannot throw here: the other two alternatives have returned above.
  const int32_t status = std::get<NotRegistered>(value_).status;
  if (status == chordExistsError) return "not registered, the chord is already registered";
  return "not registered (error " + std::to_string(status) + ")";
}

std::optional<std::string> ShortcutStatus::problem(std::string_view chord) const {
  // Copied because `operator+` does not join a string literal with a `std::string_view`.
  const std::string name(chord);
  if (std::holds_alternative<Registered>(value_)) return std::nullopt;
  if (std::holds_alternative<TakenByDesktop>(value_))
    return "A desktop shortcut already uses " + name + ", so it never reaches the app. Pick another one.";
  const int32_t status = std::get<NotRegistered>(value_).status;
  if (status == chordExistsError) return "Another app already registered " + name + ". Pick another one.";
  return "The X server didn't accept " + name + " (error " + std::to_string(status) + "). Pick another one.";
}

}  // namespace glintkey
