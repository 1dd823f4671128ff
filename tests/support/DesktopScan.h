#pragma once

#include <optional>

#include "app/scan/Desktop.h"
#include "app/scan/Lanes.h"
#include "app/scan/Scanner.h"
#include "core/HintConfig.h"
#include "platform/DesktopQueries.h"

// Whole scans in the test's own process, for the desktop tests.
namespace glintkey::testsupport {

/// The first window of `pid` in the window list.
inline std::optional<WindowInfo> listedWindowOf(DesktopQueries& desktop, PID pid) {
  for (const WindowInfo& w : Desktop::windowSnapshot(desktop).windows) {
    if (w.owner == pid) return w;
  }
  return std::nullopt;
}

/// Scans once with the standard configuration, the test's thread serving as
/// the main thread.
inline ScanReport scanOnce(DesktopQueries& desktop, Lanes& lanes, ManualExecutor& mainThread) {
  Scanner scanner(HintConfig::standard(), desktop, lanes);
  return scanWhileServing(scanner, Desktop::runningApps(desktop, {}), mainThread);
}

}  // namespace glintkey::testsupport
