/*
 * Stateless linear scans over the caller's display list, where list order decides which display
 * wins if bounds overlap.
 */
#include "core/Geometry.h"

namespace glintkey::Displays {

std::optional<Display> containing(std::span<const Display> displays, GlobalPoint p) {
  for (const Display& d : displays) {
    if (d.bounds.contains(p)) return d;
  }
  return std::nullopt;
}

std::optional<Display> primary(std::span<const Display> displays) {
  for (const Display& d : displays) {
    if (d.bounds.x == 0 && d.bounds.y == 0) return d;
  }
  return std::nullopt;
}

GlobalRect unionBounds(std::span<const Display> displays) {
  // unionWith skips empty rectangles, so this start value does not pull (0, 0) into the result.
  GlobalRect result = GlobalRect::empty();
  for (const Display& d : displays) result = result.unionWith(d.bounds);
  return result;
}

}  // namespace glintkey::Displays
