#pragma once

#include "platform/KeyboardGrab.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandKeyPositions.h"
#include "platform/wayland/WaylandLayerOverlay.h"

namespace glintkey {

/// The keyboard capture on a wlroots compositor: the overlay's layer
/// surfaces take the keyboard exclusively while it is on. Keys come as
/// evdev codes, translated by position like the X11 capture's (by symbol
/// for keymaps without positions: `WaylandKeyPositions`); modifiers
/// come from the xkbcommon state of the compositor's keymap. Wayland
/// clients see no other client's grabs, so nothing is known to hold the
/// keyboard elsewhere. Main thread only.
class WaylandKeyboardGrab final : public KeyboardGrab {
 public:
  WaylandKeyboardGrab(WaylandConnection& connection, WaylandLayerOverlay& overlay);
  ~WaylandKeyboardGrab() override;

  bool create(TapHandler handler) override;
  bool enable() override;
  void disable() override;
  bool isHeldElsewhere() override { return false; }

 private:
  void onKey(std::uint32_t evdevKey, bool pressed);
  void onFocus(wl_surface* surface, bool entered);
  Modifiers currentModifiers() const;

  WaylandConnection& connection_;
  WaylandLayerOverlay& overlay_;
  WaylandKeyPositions positions_;
  TapHandler handler_;
  bool enabled_ = false;
  bool focused_ = false;
  /// The last key pressed and not yet released: a press of it again before
  /// its release is the keyboard repeating (which the client does itself on
  /// Wayland; we do not, so this only guards a compositor that does).
  std::uint32_t held_ = 0;
};

}  // namespace glintkey
