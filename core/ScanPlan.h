#pragma once

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/Geometry.h"
#include "core/Hashing.h"
#include "core/Identifiers.h"
#include "core/WindowInfo.h"
#include "core/WindowSnapshot.h"

namespace glintkey {

/// What to scan of one application.
struct AppScan {
  PID pid{0};
  /// Its exposed windows, front to back.
  std::vector<WindowInfo> windows;
  /// Only ever set for the frontmost application.
  bool menuBar = false;
  /// Its menu-bar status items.
  bool statusItems = false;
  /// Only ever set for the Dock process.
  bool dock = false;
  /// Its open popups (menus, lists) on screen, front to back.
  std::vector<WindowInfo> popups;
  /// Only the popups' items are labelled: its open menu holds the pointer.
  /// Its windows are still walked, for the items that opened the popups.
  bool popupsOnly = false;

  AppScan() = default;
  explicit AppScan(PID pid_) : pid(pid_) {}

  /// Only status items to read: such applications go to the light lanes.
  bool isExtrasOnly() const { return statusItems && windows.empty() && popups.empty() && !menuBar && !dock; }

  bool operator==(const AppScan&) const = default;
};

/// Facts about the running applications that the plan needs.
struct RunningApps {
  std::optional<PID> frontmost;
  /// The Dock process.
  std::optional<PID> dock;
  /// The Control Center process; the plan ignores it, the status-item
  /// de-duplication prefers the other owners over it.
  std::optional<PID> controlCenter;
  /// Every application that may own status items.
  std::vector<PID> mayOwnStatusItems;

  bool operator==(const RunningApps&) const = default;
};

/// Which applications and surfaces one scan reads; at most one entry per
/// process, sorted by pid ascending.
struct ScanPlan {
  std::vector<AppScan> apps;

  /// Plans from the exposed windows: ordinary windows (below the Dock layer)
  /// go to their owner, the exposed menu bar to the frontmost application
  /// unless that is us, an exposed Dock window to the Dock process, and an
  /// exposed status window gives every possible status-item owner but us a
  /// status-item scan. An exposed popup goes to its owner's popups, unless
  /// the owner is us or unknown (process 0). Only what a click can reach is
  /// kept: while another application's menu is open, only the open menus
  /// (their owner's windows still planned, `popupsOnly`, to reach them);
  /// an application showing a modal dialog, only that dialog and its
  /// popups. Reads no accessibility element.
  static ScanPlan make(const WindowSnapshot& snapshot, std::span<const Display> displays,
                       const RunningApps& running, PID selfPID);

  bool operator==(const ScanPlan&) const = default;
};

/// The worker lane that reads one application: a lane of its own for this
/// program itself, otherwise one of the light or heavy lanes by index.
struct ScanLane {
  struct Own {
    bool operator==(const Own&) const = default;
  };
  struct Light {
    int index = 0;
    bool operator==(const Light&) const = default;
  };
  struct Heavy {
    int index = 0;
    bool operator==(const Heavy&) const = default;
  };
  using Value = std::variant<Own, Light, Heavy>;

  Value value = Own{};

  static ScanLane own() { return {Own{}}; }
  static ScanLane light(int index) { return {Light{index}}; }
  static ScanLane heavy(int index) { return {Heavy{index}}; }

  /// One lane per app, in the same order: us on `own`, extras-only apps
  /// round-robin over the light lanes, all others round-robin over the heavy
  /// lanes, in list order. A lane count below 1 is taken as 1.
  static std::vector<ScanLane> assign(std::span<const AppScan> apps, PID selfPID, int lightLanes,
                                      int heavyLanes);

  bool operator==(const ScanLane&) const = default;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::AppScan> {
  std::size_t operator()(const glintkey::AppScan& a) const {
    std::size_t seed =
        glintkey::hashAll(a.pid, a.menuBar, a.statusItems, a.dock, a.windows.size(), a.popups.size());
    for (const glintkey::WindowInfo& w : a.windows) glintkey::hashCombine(seed, w);
    for (const glintkey::WindowInfo& w : a.popups) glintkey::hashCombine(seed, w);
    return seed;
  }
};
template <>
struct std::hash<glintkey::RunningApps> {
  std::size_t operator()(const glintkey::RunningApps& r) const {
    std::size_t seed = glintkey::hashAll(r.frontmost, r.dock, r.controlCenter, r.mayOwnStatusItems.size());
    for (glintkey::PID p : r.mayOwnStatusItems) glintkey::hashCombine(seed, p);
    return seed;
  }
};
template <>
struct std::hash<glintkey::ScanPlan> {
  std::size_t operator()(const glintkey::ScanPlan& p) const {
    std::size_t seed = p.apps.size();
    for (const glintkey::AppScan& a : p.apps) glintkey::hashCombine(seed, a);
    return seed;
  }
};
template <>
struct std::hash<glintkey::ScanLane> {
  std::size_t operator()(const glintkey::ScanLane& l) const {
    int index = 0;
    if (const auto* light = std::get_if<glintkey::ScanLane::Light>(&l.value)) index = light->index;
    if (const auto* heavy = std::get_if<glintkey::ScanLane::Heavy>(&l.value)) index = heavy->index;
    return glintkey::hashAll(l.value.index(), index);
  }
};
