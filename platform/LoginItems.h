#pragma once

#include <cstdint>
#include <string>

#include "core/Result.h"

namespace glintkey {

/// Whether the program starts with the user's session. The raw values are
/// the ones the settings window reasons about (0 to 3).
enum class LoginItemStatus : uint8_t {
  notRegistered = 0,
  enabled = 1,
  /// Registered, but the system waits for the user to approve it.
  requiresApproval = 2,
  /// The program cannot be registered at all (its own location is unknown).
  notFound = 3,
};

/// The program's own entry among the programs started at login. Abstract so
/// that the settings window can be tested without touching the session.
class LoginItems {
 public:
  virtual ~LoginItems() = default;

  virtual LoginItemStatus status() const = 0;
  /// Starts the program at login from now on. Fails with the error's
  /// description for the user.
  virtual Result<void, std::string> registerItem() = 0;
  /// Stops starting the program at login; succeeds also when it was not
  /// registered.
  virtual Result<void, std::string> unregisterItem() = 0;
  /// Shows the user where login items are approved, where the system has such
  /// a place.
  virtual void openSystemSettingsLoginItems() = 0;
};

}  // namespace glintkey
