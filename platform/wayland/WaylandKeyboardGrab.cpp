/*
 * Turns a Wayland connection's key, focus and button callbacks into tap events for a single
 * handler. `create` stores the handler and installs the callbacks; it must come before `enable`,
 * which refuses without a handler. `enable` has the overlay's surfaces take the keyboard, and
 * `enabled_` gates what is passed on until `disable`.
 */
#include "platform/wayland/WaylandKeyboardGrab.h"

#include <xkbcommon/xkbcommon.h>

namespace glintkey {

WaylandKeyboardGrab::WaylandKeyboardGrab(WaylandConnection& connection, WaylandLayerOverlay& overlay)
    : connection_(connection), overlay_(overlay), positions_(connection.keymapContext()) {}

// The installed callbacks capture `this`, so they are replaced with empty ones before the object
// goes. The connection and the overlay are held by reference and must outlive it.
WaylandKeyboardGrab::~WaylandKeyboardGrab() {
  if (enabled_) disable();
  connection_.setInputHandlers({});
}

bool WaylandKeyboardGrab::create(TapHandler handler) {
  handler_ = std::move(handler);
  connection_.setInputHandlers(WaylandConnection::InputHandlers{
      .key = [this](std::uint32_t key, bool pressed) { onKey(key, pressed); },
      .keyboardFocus = [this](wl_surface* surface, bool entered) { onFocus(surface, entered); },
      .buttonDown =
          [this] {
            if (enabled_ && handler_) handler_(TapEvent::mouseDown());
          },
  });
  return connection_.seat() != nullptr;
}

bool WaylandKeyboardGrab::enable() {
  if (!handler_) return false;
  enabled_ = true;
  // `onKey` ignores releases while disabled, so a key left here from before could make the first
  // press read as a repeat.
  held_ = 0;
  overlay_.holdKeyboard(true);
  return true;
}

// Both flags fall before the keyboard is given back, so the focus loss that follows is not
// reported as `tapDisabled`.
void WaylandKeyboardGrab::disable() {
  enabled_ = false;
  focused_ = false;
  overlay_.holdKeyboard(false);
}

Modifiers WaylandKeyboardGrab::currentModifiers() const {
  xkb_state* state = connection_.keyboardState();
  if (state == nullptr) return {};
  auto active = [state](const char* name) {
    // xkbcommon answers -1 for a modifier the keymap lacks, so only a positive result counts.
    return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  Modifiers m;
  if (active(XKB_MOD_NAME_LOGO)) m = m.unionWith(Modifiers::command());
  if (active(XKB_MOD_NAME_SHIFT)) m = m.unionWith(Modifiers::shift());
  if (active(XKB_MOD_NAME_ALT)) m = m.unionWith(Modifiers::option());
  if (active(XKB_MOD_NAME_CTRL)) m = m.unionWith(Modifiers::control());
  return m;
}

void WaylandKeyboardGrab::onKey(std::uint32_t evdevKey, bool pressed) {
  if (!enabled_ || !handler_) return;
  if (!pressed) {
    // Only the newest press is remembered: after A down, B down, A up, `held_` is still B.
    if (held_ == evdevKey) held_ = 0;
    handler_(TapEvent::other());
    return;
  }
  const bool repeat = held_ == evdevKey;
  held_ = evdevKey;
  const auto keyCode = positions_.virtualKey(connection_.keymap(), evdevKey);
  if (!keyCode) {
    handler_(TapEvent::other());
    return;
  }
  handler_(TapEvent::key(*keyCode, currentModifiers(), repeat));
}

void WaylandKeyboardGrab::onFocus(wl_surface* surface, bool entered) {
  if (!overlay_.owns(surface)) return;
  if (entered) {
    focused_ = true;
    return;
  }
  // Losing the focus while we hold the keyboard means the compositor gave
  // it to another client (a lock screen, another exclusive surface).
  const bool wasFocused = focused_;
  focused_ = false;
  if (enabled_ && wasFocused && handler_) handler_(TapEvent::tapDisabled());
}

}  // namespace glintkey
