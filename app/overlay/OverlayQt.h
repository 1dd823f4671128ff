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

  /// Covers `display`, draws `badges` and comes to the front.
  void present(const Display& display, std::vector<Badge> badges);
  /// Hides and drops the badges and the label cache, as a fresh panel has.
  void dismiss();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Backdrop backdrop_;
  BadgeCanvas canvas_;
};

/// The labels on screen: one panel per display, created the first time the
/// display gets badges and then reused (hidden while it has none). Main
/// thread only; destroy it before the QApplication.
class OverlayQt final : public Overlay {
 public:
  using BackdropSource = std::function<Backdrop()>;

  explicit OverlayQt(BackdropSource backdrop = currentBackdrop);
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

 private:
  BackdropSource backdrop_;
  std::unordered_map<DisplayID, std::unique_ptr<OverlayPanel>> panels_;
};

}  // namespace glintkey
