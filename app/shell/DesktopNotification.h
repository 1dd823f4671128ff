#pragma once

#include <string>

namespace glintkey {

/// A desktop notification, shown by the session's notification daemon
/// (org.freedesktop.Notifications on the session bus).
struct DesktopNotification {
  std::string summary;
  std::string body;

  bool operator==(const DesktopNotification&) const = default;

  /// What `glintkey --show` tells when no Glintkey runs.
  static DesktopNotification notRunning();

  /// Asks the daemon to show `notification`, with the application's name and
  /// icon. False when there is no session bus or no daemon answers. Needs a
  /// QCoreApplication.
  static bool send(const DesktopNotification& notification);
};

}  // namespace glintkey
