#pragma once

#include <optional>
#include <span>

#include "core/Hashing.h"
#include "core/Identifiers.h"

namespace glintkey {

/// A point in global space: origin at the primary display's top-left, y downward.
struct GlobalPoint {
  double x = 0;
  double y = 0;
  bool operator==(const GlobalPoint&) const = default;
};

/// A point relative to one display's top-left corner.
struct LocalPoint {
  double x = 0;
  double y = 0;
  bool operator==(const LocalPoint&) const = default;
};

/// A rectangle in AppKit space: (x, y) is the bottom-left corner, y upward.
struct AppKitRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const AppKitRect&) const = default;
};

/// A rectangle in global space; (x, y) is the top-left corner. Never
/// normalised: zero or negative sizes are kept and make the rectangle empty.
struct GlobalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  static constexpr GlobalRect empty() { return {}; }

  constexpr GlobalRect() = default;
  constexpr GlobalRect(double x_, double y_, double width_, double height_)
      : x(x_), y(y_), width(width_), height(height_) {}
  /// Converts from AppKit space; `h` is the primary display's height.
  constexpr GlobalRect(const AppKitRect& r, double h)
      : x(r.x), y(h - (r.y + r.height)), width(r.width), height(r.height) {}

  constexpr double minX() const { return x; }
  constexpr double minY() const { return y; }
  constexpr double maxX() const { return x + width; }
  constexpr double maxY() const { return y + height; }
  constexpr GlobalPoint origin() const { return {x, y}; }
  constexpr GlobalPoint center() const { return {x + width * 0.5, y + height * 0.5}; }
  constexpr bool isEmpty() const { return width <= 0 || height <= 0; }

  /// Half-open: the right and bottom edges are outside.
  constexpr bool contains(GlobalPoint p) const {
    if (isEmpty()) return false;
    return minX() <= p.x && p.x < maxX() && minY() <= p.y && p.y < maxY();
  }

  /// Closed: a rectangle contains itself. Empty rectangles take no part.
  constexpr bool contains(const GlobalRect& r) const {
    if (isEmpty() || r.isEmpty()) return false;
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
  }

  constexpr GlobalRect intersection(const GlobalRect& r) const {
    const double loX = x > r.x ? x : r.x;
    const double loY = y > r.y ? y : r.y;
    const double hiX = maxX() < r.maxX() ? maxX() : r.maxX();
    const double hiY = maxY() < r.maxY() ? maxY() : r.maxY();
    if (loX < hiX && loY < hiY) return {loX, loY, hiX - loX, hiY - loY};
    return empty();
  }

  /// Sharing only an edge or a corner is not intersecting.
  constexpr bool intersects(const GlobalRect& r) const { return !intersection(r).isEmpty(); }

  constexpr GlobalRect unionWith(const GlobalRect& r) const {
    if (isEmpty()) return r;
    if (r.isEmpty()) return *this;
    const double loX = x < r.x ? x : r.x;
    const double loY = y < r.y ? y : r.y;
    const double hiX = maxX() > r.maxX() ? maxX() : r.maxX();
    const double hiY = maxY() > r.maxY() ? maxY() : r.maxY();
    return {loX, loY, hiX - loX, hiY - loY};
  }

  constexpr AppKitRect appKitRect(double primaryDisplayHeight) const {
    return {x, primaryDisplayHeight - (y + height), width, height};
  }

  bool operator==(const GlobalRect&) const = default;
};

/// One active display and its bounds in global space.
struct Display {
  DisplayID id;
  GlobalRect bounds;

  constexpr LocalPoint local(GlobalPoint p) const { return {p.x - bounds.x, p.y - bounds.y}; }
  bool operator==(const Display&) const = default;
};

/// Operations on a list of displays in the window server's order.
namespace Displays {
/// The first display whose bounds contain `p` (half-open), if any.
std::optional<Display> containing(std::span<const Display> displays, GlobalPoint p);
/// The first display whose bounds origin is exactly (0, 0), if any.
std::optional<Display> primary(std::span<const Display> displays);
/// The union of every display's bounds in list order; empty for no displays.
GlobalRect unionBounds(std::span<const Display> displays);
}  // namespace Displays

}  // namespace glintkey

template <>
struct std::hash<glintkey::GlobalPoint> {
  std::size_t operator()(const glintkey::GlobalPoint& p) const { return glintkey::hashAll(p.x, p.y); }
};
template <>
struct std::hash<glintkey::LocalPoint> {
  std::size_t operator()(const glintkey::LocalPoint& p) const { return glintkey::hashAll(p.x, p.y); }
};
template <>
struct std::hash<glintkey::GlobalRect> {
  std::size_t operator()(const glintkey::GlobalRect& r) const {
    return glintkey::hashAll(r.x, r.y, r.width, r.height);
  }
};
template <>
struct std::hash<glintkey::AppKitRect> {
  std::size_t operator()(const glintkey::AppKitRect& r) const {
    return glintkey::hashAll(r.x, r.y, r.width, r.height);
  }
};
template <>
struct std::hash<glintkey::Display> {
  std::size_t operator()(const glintkey::Display& d) const { return glintkey::hashAll(d.id, d.bounds); }
};
