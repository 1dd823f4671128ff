#pragma once

#include <optional>

#include "app/scan/Lanes.h"
#include "core/Identifiers.h"
#include "platform/Accessibility.h"

namespace glintkey {

/// Makes first contact with each application ahead of the chord, on the
/// lane that will read it, so that the first scan after an application
/// appears costs what a later one does. Told of applications as they come
/// and go (at start, then from the registry's announcements). Nothing read
/// of an application's elements is kept for the scan: only its process,
/// connection and toolkit, on its lane.
///
/// Main thread only; the work itself runs on the lanes.
class WarmUps {
 public:
  /// `lanes` must outlive this object.
  WarmUps(Lanes& lanes, PID selfPID) : lanes_(lanes), selfPID_(selfPID) {}

  /// Opens every reading lane's connection, so that no chord pays for it.
  void connectLanes();
  /// Prepares `application` on the lane its process is read on when it has
  /// windows. Our own process and applications of unknown process are left
  /// to the scan.
  void appeared(const AXElement& application, std::optional<PID> pid);
  /// Frees the application's lane and tells every lane to drop what it
  /// learned of it.
  void gone(const AXElement& application, std::optional<PID> pid);

 private:
  Lanes& lanes_;
  PID selfPID_;
};

}  // namespace glintkey
