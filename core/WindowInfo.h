#pragma once

#include <cstdint>
#include <string>

#include "core/Geometry.h"
#include "core/Hashing.h"
#include "core/Identifiers.h"

namespace glintkey {

/// Window-server layer numbers the scan model tells apart.
namespace WindowLayer {
/// The Dock's windows.
inline constexpr int64_t dock = 20;
/// The menu bar.
inline constexpr int64_t mainMenu = 24;
/// Menu-bar status-item windows.
inline constexpr int64_t status = 25;
/// Open menus and lists that pop up over other windows.
inline constexpr int64_t popUpMenu = 101;
/// This program's own overlay and notice panels.
inline constexpr int64_t overlay = 1000;
}  // namespace WindowLayer

/// One on-screen window as the window server lists it.
struct WindowInfo {
  WindowID id{0};
  PID owner{0};
  /// Empty when the window server gave no name.
  std::string ownerName;
  int64_t layer = 0;
  /// Opacity, 0 to 1.
  double alpha = 1;
  GlobalRect bounds;
  /// A modal dialog: while it shows, its application's other windows take
  /// no clicks.
  bool isModal = false;
  /// An open menu or list, which holds the pointer while it shows: a click
  /// anywhere else only closes it.
  bool isMenu = false;

  /// True when the window is one of this program's overlay panels, which
  /// pass everything through and so never hide anything.
  constexpr bool isOverlayPanel(PID selfPID) const {
    return owner == selfPID && layer == WindowLayer::overlay;
  }

  /// Whether the window can hide what lies behind it: it is visible at all,
  /// has an area, and is not one of our overlay panels. This program's other
  /// windows (the settings window) do hide what they cover.
  constexpr bool occludes(PID selfPID) const {
    return alpha > 0 && bounds.width > 0 && bounds.height > 0 && !isOverlayPanel(selfPID);
  }

  bool operator==(const WindowInfo&) const = default;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::WindowInfo> {
  std::size_t operator()(const glintkey::WindowInfo& w) const {
    return glintkey::hashAll(w.id, w.owner, w.ownerName, w.layer, w.alpha, w.bounds, w.isModal, w.isMenu);
  }
};
