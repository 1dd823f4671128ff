#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/Hashing.h"

namespace glintkey {

/// A half-open span [lowerBound, upperBound) on one axis. A span whose upper
/// bound is not above its lower bound is empty.
struct HalfOpenRange {
  double lowerBound = 0;
  double upperBound = 0;

  bool isEmpty() const { return !(lowerBound < upperBound); }
  /// Both spans non-empty and sharing a point; touching at an edge is not overlapping.
  bool overlaps(const HalfOpenRange& other) const {
    return !isEmpty() && !other.isEmpty() && other.lowerBound < upperBound && lowerBound < other.upperBound;
  }
  bool operator==(const HalfOpenRange&) const = default;
};

/// Whether the status item can be seen in the menu bar. Used like an
/// enumeration: `MenuBarIcon::visible`, `MenuBarIcon::hidden`.
class MenuBarIcon {
 public:
  static const MenuBarIcon visible;
  static const MenuBarIcon hidden;

  /// Judges from measured geometry, all in one screen coordinate space.
  /// `itemMinX`: the left edge of the item's window, if it has one;
  /// `notchGap`: the span of the camera housing between the two usable parts
  /// of the menu bar, if the display has one; `windowVisible`: the item's
  /// window is at least partly on screen.
  static MenuBarIcon judge(std::optional<double> itemMinX, double itemWidth,
                           std::optional<HalfOpenRange> notchGap, bool windowVisible);

  constexpr bool isVisible() const { return visible_; }
  bool operator==(const MenuBarIcon&) const = default;

 private:
  constexpr explicit MenuBarIcon(bool isShown) : visible_(isShown) {}
  bool visible_;
};

inline constexpr MenuBarIcon MenuBarIcon::visible{true};
inline constexpr MenuBarIcon MenuBarIcon::hidden{false};

}  // namespace glintkey

template <>
struct std::hash<glintkey::MenuBarIcon> {
  std::size_t operator()(glintkey::MenuBarIcon m) const { return std::hash<bool>{}(m.isVisible()); }
};
template <>
struct std::hash<glintkey::HalfOpenRange> {
  std::size_t operator()(const glintkey::HalfOpenRange& r) const {
    return glintkey::hashAll(r.lowerBound, r.upperBound);
  }
};
