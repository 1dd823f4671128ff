#include "core/ScanPlan.h"

#include <algorithm>
#include <functional>
#include <map>

namespace glintkey {

namespace {

bool isMenu(const WindowInfo& w) { return w.isMenu; }
bool isModal(const WindowInfo& w) { return w.isModal; }

bool plansNothing(const AppScan& scan) {
  return scan.windows.empty() && scan.popups.empty() && !scan.menuBar && !scan.statusItems && !scan.dock;
}

/// Keeps only what a click can reach. While another application's menu is
/// open it holds the pointer, and a click anywhere else only closes it: only
/// the open menus (the submenus' parents among them) are labelled. And
/// an application showing a modal dialog takes clicks in that dialog and its
/// popups alone; other applications are not blocked by it.
void keepWhatAClickReaches(std::map<PID, AppScan>& entries) {
  const bool menuOpen = std::ranges::any_of(
      entries, [](const auto& entry) { return std::ranges::any_of(entry.second.popups, isMenu); });
  for (auto& [pid, scan] : entries) {
    if (std::ranges::any_of(scan.windows, isModal)) {
      std::erase_if(scan.windows, std::not_fn(isModal));
      scan.menuBar = false;
    }
    if (!menuOpen) continue;
    std::erase_if(scan.popups, std::not_fn(isMenu));
    // A menu's items are reached through what opened it, in the windows.
    if (scan.popups.empty()) scan.windows.clear();
    scan.popupsOnly = !scan.popups.empty();
    scan.menuBar = scan.statusItems = scan.dock = false;
  }
  std::erase_if(entries, [](const auto& entry) { return plansNothing(entry.second); });
}

}  // namespace

ScanPlan ScanPlan::make(const WindowSnapshot& snapshot, std::span<const Display> displays,
                        const RunningApps& running, PID selfPID) {
  // Ordered by signed pid, which is the plan's order.
  std::map<PID, AppScan> entries;
  const auto entry = [&entries](PID pid) -> AppScan& { return entries.try_emplace(pid, pid).first->second; };

  bool statusLayerExposed = false;
  for (const WindowInfo& window : snapshot.exposed(displays, selfPID)) {
    if (window.layer < WindowLayer::dock) {
      entry(window.owner).windows.push_back(window);
    } else if (window.layer == WindowLayer::dock) {
      // Other layer-20 windows (panels, docks of other programs) are not the Dock.
      if (running.dock && *running.dock == window.owner) entry(window.owner).dock = true;
    } else if (window.layer == WindowLayer::mainMenu) {
      // The menu bar belongs to whoever is frontmost, whatever process draws it.
      if (running.frontmost && *running.frontmost != selfPID) entry(*running.frontmost).menuBar = true;
    } else if (window.layer == WindowLayer::status) {
      statusLayerExposed = true;
    } else if (window.layer == WindowLayer::popUpMenu) {
      // Our own popups are read with our windows' menus; an owner we could
      // not learn has no accessibility tree to read.
      if (window.owner != selfPID && window.owner.raw() != 0) entry(window.owner).popups.push_back(window);
    }
  }
  if (statusLayerExposed) {
    for (PID pid : running.mayOwnStatusItems) {
      if (pid != selfPID) entry(pid).statusItems = true;
    }
  }

  keepWhatAClickReaches(entries);

  ScanPlan plan;
  plan.apps.reserve(entries.size());
  for (auto& [pid, scan] : entries) plan.apps.push_back(std::move(scan));
  return plan;
}

std::vector<ScanLane> ScanLane::assign(std::span<const AppScan> apps, PID selfPID, int lightLanes,
                                       int heavyLanes) {
  // A zero count would divide by zero; one lane is the closest sound meaning.
  const int lightCount = lightLanes < 1 ? 1 : lightLanes;
  const int heavyCount = heavyLanes < 1 ? 1 : heavyLanes;
  int light = 0;
  int heavy = 0;
  std::vector<ScanLane> lanes;
  lanes.reserve(apps.size());
  for (const AppScan& app : apps) {
    if (app.pid == selfPID) {
      lanes.push_back(ScanLane::own());
    } else if (app.isExtrasOnly()) {
      lanes.push_back(ScanLane::light(light++ % lightCount));
    } else {
      lanes.push_back(ScanLane::heavy(heavy++ % heavyCount));
    }
  }
  return lanes;
}

}  // namespace glintkey
