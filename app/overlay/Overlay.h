// app/overlay/: what is drawn over the desktop: the label panels with their badge canvas, and the notice
// pill.
#pragma once

#include <string_view>
#include <vector>

#include "core/BadgeLayout.h"

namespace glintkey {

/// Puts a session's labels on screen. Abstract so the hint controller can be
/// driven and checked without windows.
class Overlay {
 public:
  virtual ~Overlay() = default;

  /// Shows exactly `badges` (already placed per display) and removes every
  /// other label; an empty list removes them all. `primaryHeight` is the
  /// primary display's height, 0 when there is none. Main thread only.
  virtual void show(const std::vector<DisplayBadges>& badges, double primaryHeight) = 0;
  /// The size a badge showing `text` is drawn at, so that the layout can
  /// keep badges from covering each other. Main thread only.
  virtual BadgeSize badgeSize(std::string_view text) = 0;
};

}  // namespace glintkey
