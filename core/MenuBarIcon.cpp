/*
 * Turns measured menu bar geometry into a visible or hidden verdict.
 */
#include "core/MenuBarIcon.h"

namespace glintkey {

MenuBarIcon MenuBarIcon::judge(std::optional<double> itemMinX, double itemWidth,
                               std::optional<HalfOpenRange> notchGap, bool windowVisible) {
  // The negated test also rejects a NaN width, which `itemWidth <= 0` would let through.
  if (!itemMinX || !(itemWidth > 0) || !windowVisible) return hidden;
  if (!notchGap) return visible;
  const HalfOpenRange item{*itemMinX, *itemMinX + itemWidth};
  return item.overlaps(*notchGap) ? hidden : visible;
}

}  // namespace glintkey
