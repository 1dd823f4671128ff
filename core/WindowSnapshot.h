#pragma once

#include <span>
#include <vector>

#include "core/Geometry.h"
#include "core/Identifiers.h"
#include "core/WindowDescription.h"
#include "core/WindowInfo.h"

namespace glintkey {

/// The window server's on-screen windows, frontmost first.
struct WindowSnapshot {
  std::vector<WindowInfo> windows;

  WindowSnapshot() = default;
  explicit WindowSnapshot(std::vector<WindowInfo> windows_) : windows(std::move(windows_)) {}

  /// Parses the window server's descriptions, keeping their order. A
  /// description that lacks a required key or holds a value of the wrong kind
  /// is dropped:
  ///
  ///   "kCGWindowNumber"    integer, required; truncated to 32 bits
  ///   "kCGWindowOwnerPID"  integer, required; truncated to 32 bits
  ///   "kCGWindowLayer"     integer, required
  ///   "kCGWindowBounds"    map of numbers "X", "Y", "Width", "Height", all required
  ///   "kCGWindowOwnerName" string; empty when absent or not a string
  ///   "kCGWindowAlpha"     number; 1 when absent or not a number
  ///
  /// "Integer" accepts only integer values; "number" also accepts
  /// floating-point ones.
  static WindowSnapshot fromWindowList(std::span<const WindowDescription> descriptions);

  /// The windows with some part on the desktop (the union of the displays)
  /// that no single window in front of them covers entirely, in snapshot
  /// order. Our overlay panels and fully transparent windows are never
  /// exposed and hide nothing. A window hidden only by several windows
  /// together still counts as exposed.
  std::vector<WindowInfo> exposed(std::span<const Display> displays, PID selfPID) const;

  bool operator==(const WindowSnapshot&) const = default;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::WindowSnapshot> {
  std::size_t operator()(const glintkey::WindowSnapshot& s) const {
    std::size_t seed = s.windows.size();
    for (const glintkey::WindowInfo& w : s.windows) glintkey::hashCombine(seed, w);
    return seed;
  }
};
