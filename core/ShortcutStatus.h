#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

#include "core/Hashing.h"
#include "core/HotKeyRegistration.h"
#include "core/Records.h"

namespace glintkey {

/// Whether the trigger chord reaches the program, with the texts that tell the user.
class ShortcutStatus {
 public:
  struct Registered {
    bool operator==(const Registered&) const = default;
  };
  /// The registration failed with this status.
  struct NotRegistered {
    int32_t status = 0;
    bool operator==(const NotRegistered&) const = default;
  };
  /// An enabled shortcut of the desktop uses the same chord.
  struct TakenByDesktop {
    bool operator==(const TakenByDesktop&) const = default;
  };
  using Value = std::variant<Registered, NotRegistered, TakenByDesktop>;

  /// The status a hot key registration returns when another application
  /// already holds the same chord.
  static constexpr int32_t chordExistsError = -9878;

  /// A desktop shortcut on the same chord wins over a successful registration:
  /// the desktop consumes the keys before they reach us.
  ShortcutStatus(const HotKeyRegistration& registration, const HotKey& trigger,
                 const std::unordered_set<HotKey>& desktopShortcuts);

  static ShortcutStatus registered() { return ShortcutStatus{Registered{}}; }
  static ShortcutStatus notRegistered(int32_t status) { return ShortcutStatus{NotRegistered{status}}; }
  static ShortcutStatus takenByDesktop() { return ShortcutStatus{TakenByDesktop{}}; }

  const Value& value() const { return value_; }
  bool works() const { return std::holds_alternative<Registered>(value_); }

  /// The state as the status menu writes it after "Shortcut <chord>: ".
  std::string menuText() const;
  /// The warning under the shortcut step, naming `chord`; none when it works.
  std::optional<std::string> problem(std::string_view chord) const;

  bool operator==(const ShortcutStatus&) const = default;

 private:
  explicit ShortcutStatus(Value value) : value_(value) {}
  Value value_;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::ShortcutStatus> {
  std::size_t operator()(const glintkey::ShortcutStatus& s) const {
    const auto* failed = std::get_if<glintkey::ShortcutStatus::NotRegistered>(&s.value());
    return glintkey::hashAll(s.value().index(), failed ? failed->status : 0);
  }
};
