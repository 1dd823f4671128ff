/*
 * Turns the platform's answers into the scan model's values, one query per call; only the list of
 * status item owners comes from the caller.
 */
#include "app/scan/Desktop.h"

#include <utility>

namespace glintkey::Desktop {

WindowSnapshot windowSnapshot(DesktopQueries& desktop) {
  return WindowSnapshot::fromWindowList(desktop.windowList());
}

std::vector<Display> displays(DesktopQueries& desktop) { return desktop.displays(); }

RunningApps runningApps(DesktopQueries& desktop, std::vector<PID> statusItemOwners) {
  // Asked once, so the frontmost application and the dock come from the same answer.
  const RunningAppFacts facts = desktop.runningApps();
  return RunningApps{
      .frontmost = facts.frontmost,
      .dock = facts.dock,
      .controlCenter = std::nullopt,
      .mayOwnStatusItems = std::move(statusItemOwners),
  };
}

PID selfPID(const DesktopQueries& desktop) { return desktop.selfPID(); }

}  // namespace glintkey::Desktop
