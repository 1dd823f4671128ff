#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/overlay/BadgeCanvas.h"
#include "app/overlay/Overlay.h"

namespace glintkey {

/// How a see-through panel gets its see-through parts.
enum class Backdrop {
  /// A compositing manager blends the window's transparent pixels.
  translucent,
  /// Nothing composites: the window is cut to the shapes it draws.
  shaped,
};

/// `translucent` when a compositing manager owns the X screen's compositing
/// selection, or when the platform is not X11 at all (Wayland composites,
/// offscreen images keep alpha); `shaped` otherwise. One round trip.
Backdrop currentBackdrop();

/// The ratio of X pixels to Qt's device-independent pixels on the screen whose
/// top-left corner is that of `bounds` (X pixels), else on the primary
/// screen; 1 without screens.
double screenRatioAt(const GlobalRect& bounds);

/// The window flags of panels that float over everything, bypass the window
/// manager, never take focus and let input through to what lies beneath.
Qt::WindowFlags floatingPanelFlags();

/// One display's label window: frameless, always on top, click-through,
/// covering the whole display and drawing its canvas.
class OverlayPanel : public QWidget {
 public:
  explicit OverlayPanel(Backdrop backdrop);

  BadgeCanvas& canvas() { return canvas_; }
  Backdrop backdrop() const { return backdrop_; }
  /// The display the panel last covered, in global X pixels.
  const GlobalRect& displayBounds() const { return displayBounds_; }

  /// Covers `display`, draws `badges` and comes to the front. Both are in X
  /// pixels; `ratio` is the display's X pixels per device-independent pixel.
  void present(const Display& display, std::vector<Badge> badges, double ratio = 1);
  /// Hides and drops the badges and the label cache, as a fresh panel has.
  void dismiss();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Backdrop backdrop_;
  BadgeCanvas canvas_;
  GlobalRect displayBounds_;
};

/// The labels on screen: one panel per display, created the first time the
/// display gets badges and then reused (hidden while it has none). Main
/// thread only; destroy it before the QApplication.
class OverlayQt final : public Overlay {
 public:
  using BackdropSource = std::function<Backdrop()>;
  /// The pixel ratio of the screen a display's bounds start on.
  using RatioSource = std::function<double(const GlobalRect&)>;

  explicit OverlayQt(BackdropSource backdrop = currentBackdrop, RatioSource ratio = screenRatioAt);
  ~OverlayQt() override;
  OverlayQt(const OverlayQt&) = delete;
  OverlayQt& operator=(const OverlayQt&) = delete;

  /// X11 screen coordinates already share the global space's top-left
  /// origin, so `primaryHeight` has no flipping to do here.
  void show(const std::vector<DisplayBadges>& badges, double primaryHeight) override;
  BadgeSize badgeSize(std::string_view text) override { return BadgeCanvas::badgeSize(text); }

  /// The panel kept for `display`, shown or not; null before its first badge.
  OverlayPanel* panel(DisplayID display) const;
  /// The displays whose panel is showing, by raw id.
  std::vector<DisplayID> shownDisplays() const;
  /// The frames of the panels showing, in global X pixels, in display order.
  std::vector<GlobalRect> shownFrames() const;

 private:
  BackdropSource backdrop_;
  RatioSource ratio_;
  std::unordered_map<DisplayID, std::unique_ptr<OverlayPanel>> panels_;
};

}  // namespace glintkey
