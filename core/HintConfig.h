#pragma once

#include <chrono>
#include <optional>

#include "core/Alphabet.h"
#include "core/ClickPolicy.h"
#include "core/Records.h"
#include "core/RoleTable.h"

namespace glintkey {

/// Every tunable of the system. Built once at launch from `standard()` with
/// the stored trigger applied, then copied to whoever needs it; only the
/// trigger ever changes while running.
struct HintConfig {
  using Duration = std::chrono::nanoseconds;

  /// Key code 49 (Space) with command and shift.
  HotKey trigger = HotKey::commandShiftSpace();
  Alphabet alphabet = Alphabet::standard();
  /// The label letters the user chose; none follows the keyboard layout.
  /// The hint controller puts the letters it labels with in `alphabet`, at
  /// its start and at every trigger; `applying` leaves this as it is.
  std::optional<Alphabet> chosenLetters{};
  /// How long a scan may take, measured from its start.
  Duration scanBudget = std::chrono::milliseconds(300);
  /// The accessibility reply timeout set once at launch for every application.
  Duration axMessagingTimeout = std::chrono::milliseconds(150);
  /// The reply timeout of applications scanned only for their status items.
  Duration extrasMessagingTimeout = std::chrono::milliseconds(50);
  ClickPolicy clickPolicy = ClickPolicy::pressWhenAdvertised;
  /// The longest wait for a raised application to become frontmost before a
  /// synthesized click.
  Duration frontmostWait = std::chrono::milliseconds(150);
  RoleTable roles = RoleTable::standard();
  /// The most elements read from one application in one scan.
  int maxNodesPerApp = 6000;

  /// The standard configuration, built once on first use and shared.
  static const HintConfig& standard();

  /// `UserSettings` holding this configuration's trigger.
  UserSettings settings() const { return UserSettings{trigger}; }
  /// A copy with the trigger of `settings`, and its label letters when it
  /// carries some; every other field unchanged.
  HintConfig applying(const UserSettings& settings) const;

  /// `d` in seconds as the single-precision value the platform's timeout
  /// calls take (150 ms gives exactly 0.15f).
  static float seconds(Duration d);
};

}  // namespace glintkey
