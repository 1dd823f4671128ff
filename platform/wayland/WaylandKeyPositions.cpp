/*
 * Maps an evdev key to a virtual key code, by position for ordinary keymaps and otherwise by
 * finding its symbol in a US reference keymap.
 */
#include "platform/wayland/WaylandKeyPositions.h"

#include <xkbcommon/xkbcommon.h>

#include "platform/x11/X11KeyCodes.h"

namespace glintkey {

namespace {

/// The evdev code of the A key.
constexpr std::uint32_t kEvdevA = 30;

/// The symbol `keymap` has on `keycode` in its first group and level; 0 when none.
xkb_keysym_t firstSymbol(xkb_keymap* keymap, xkb_keycode_t keycode) {
  const xkb_keysym_t* symbols = nullptr;
  const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &symbols);
  return count > 0 ? symbols[0] : XKB_KEY_NoSymbol;
}

}  // namespace

WaylandKeyPositions::WaylandKeyPositions(xkb_context* context) {
  if (context == nullptr) return;
  const xkb_rule_names us{"evdev", "pc105", "us", "", ""};
  reference_ = xkb_keymap_new_from_names(context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

WaylandKeyPositions::~WaylandKeyPositions() {
  if (reference_) xkb_keymap_unref(reference_);
}

bool WaylandKeyPositions::hasPositions(xkb_keymap* keymap) {
  // With the usual X11 offset of 8, the A key's code 30 is keycode 38. Null counts as having
  // positions, which keeps `virtualKey` from reading symbols of a null keymap.
  return keymap == nullptr || firstSymbol(keymap, kEvdevA + X11KeyCodes::evdevOffset) != XKB_KEY_NoSymbol;
}

std::optional<std::uint16_t> WaylandKeyPositions::virtualKey(xkb_keymap* keymap,
                                                             std::uint32_t evdevKey) const {
  const xkb_keycode_t keycode = evdevKey + X11KeyCodes::evdevOffset;
  if (hasPositions(keymap) || reference_ == nullptr) return X11KeyCodes::virtualKey(keycode);
  // Lowercased because the reference is searched at its unshifted level: an uploaded `A` finds the
  // `a` key, while `!` finds nothing.
  const xkb_keysym_t wanted = xkb_keysym_to_lower(firstSymbol(keymap, keycode));
  // Otherwise a key without a symbol would match the first empty key of the reference.
  if (wanted == XKB_KEY_NoSymbol) return std::nullopt;
  for (xkb_keycode_t k = xkb_keymap_min_keycode(reference_); k <= xkb_keymap_max_keycode(reference_); ++k) {
    if (firstSymbol(reference_, k) == wanted) return X11KeyCodes::virtualKey(k);
  }
  return std::nullopt;
}

}  // namespace glintkey
