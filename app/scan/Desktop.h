#pragma once

#include <vector>

#include "core/Geometry.h"
#include "core/Identifiers.h"
#include "core/ScanPlan.h"
#include "core/WindowSnapshot.h"
#include "platform/DesktopQueries.h"

namespace glintkey {

/// The desktop facts a scan starts from, as the scan model's values. Holds no
/// state: every call asks `desktop` afresh. Nothing here reports an error; a
/// failed query gives an empty snapshot, no displays or absent processes.
namespace Desktop {

/// The on-screen windows, frontmost first.
WindowSnapshot windowSnapshot(DesktopQueries& desktop);

/// The active displays, the primary one first.
std::vector<Display> displays(DesktopQueries& desktop);

/// The running applications. `statusItemOwners` are the applications that may
/// own status items: those the accessibility registry lists, in its order,
/// this process included when it is listed. There is no control centre
/// process on this desktop.
RunningApps runningApps(DesktopQueries& desktop, std::vector<PID> statusItemOwners);

/// This process.
PID selfPID(const DesktopQueries& desktop);

}  // namespace Desktop

}  // namespace glintkey
