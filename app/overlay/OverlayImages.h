#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/overlay/BadgeCanvas.h"
#include "app/overlay/Overlay.h"
#include "platform/PixelOverlay.h"

namespace glintkey {

/// The labels painted into images, one per display, for a desktop whose
/// surfaces over everything belong to the platform layer (Wayland's layer
/// shell) rather than to Qt's windows. Each display's badges are drawn by
/// its own badge canvas, at the display's scale, and the images handed to
/// the platform's surfaces. Main thread only; needs a QGuiApplication for
/// the fonts.
class OverlayImages final : public Overlay {
 public:
  explicit OverlayImages(PixelOverlay& surfaces) : surfaces_(surfaces) {}

  /// Display bounds and badge origins are in the compositor's layout units;
  /// `primaryHeight` has nothing to flip.
  void show(const std::vector<DisplayBadges>& badges, double primaryHeight) override;
  BadgeSize badgeSize(std::string_view text) override { return BadgeCanvas::badgeSize(text); }

  /// The displays showing labels, in the order they were last shown.
  const std::vector<GlobalRect>& shownFrames() const { return shown_; }

  /// `badges` painted over a transparent image of `display` at `scale`.
  static OverlayPixels paint(BadgeCanvas& canvas, const Display& display, const std::vector<Badge>& badges,
                             int scale);

 private:
  PixelOverlay& surfaces_;
  /// Kept per display, so that a keystroke's repaint reuses the laid-out labels.
  std::unordered_map<DisplayID, BadgeCanvas> canvases_;
  std::vector<GlobalRect> shown_;
};

}  // namespace glintkey
