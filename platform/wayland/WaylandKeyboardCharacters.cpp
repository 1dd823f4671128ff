/*
 * Tells which unshifted character a virtual key code types. `character` turns the code into an X
 * keycode, picks a keymap and layout group, and reads the symbol there, with a US reference keymap
 * standing in when the connection's own cannot be used.
 */
#include "platform/wayland/WaylandKeyboardCharacters.h"

#include <xkbcommon/xkbcommon.h>

#include "platform/wayland/WaylandKeyPositions.h"
#include "platform/x11/X11KeyCodes.h"

namespace glintkey {

namespace {

// Returns 0 both for a key without symbols and for a symbol that is no character, such as Shift;
// only the first of several symbols counts.
char32_t characterAt(xkb_keymap* keymap, xkb_keycode_t keycode, xkb_layout_index_t group) {
  const xkb_keysym_t* symbols = nullptr;
  if (xkb_keymap_key_get_syms_by_level(keymap, keycode, group, 0, &symbols) <= 0) return 0;
  return xkb_keysym_to_utf32(symbols[0]);
}

/// Whether `group` types the letter A somewhere (on the A key, as most do).
bool typesAsciiLetters(xkb_keymap* keymap, xkb_layout_index_t group) {
  for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap); ++k) {
    const char32_t c = characterAt(keymap, k, group);
    if (c == U'a') return true;
  }
  return false;
}

}  // namespace

WaylandKeyboardCharacters::WaylandKeyboardCharacters(WaylandConnection& connection)
    : connection_(connection) {
  if (xkb_context* context = connection.keymapContext()) {
    const xkb_rule_names us{"evdev", "pc105", "us", "", ""};
    reference_ = xkb_keymap_new_from_names(context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
}

WaylandKeyboardCharacters::~WaylandKeyboardCharacters() {
  if (reference_) xkb_keymap_unref(reference_);
}

std::optional<char32_t> WaylandKeyboardCharacters::character(uint16_t keyCode) {
  const auto keycode = X11KeyCodes::xKeyCode(keyCode);
  if (!keycode) return std::nullopt;
  xkb_keymap* keymap = connection_.keymap();
  xkb_layout_index_t group = 0;
  // `hasPositions` is true for null, so null needs its own test. The reference is read in group 0.
  if (keymap == nullptr || !WaylandKeyPositions::hasPositions(keymap)) {
    keymap = reference_;
  } else if (xkb_state* state = connection_.keyboardState()) {
    group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
    // With US as group 0 and Russian as group 1 active, no key types `a`, so group 0 is used. If
    // no group does, the active one stays.
    if (!typesAsciiLetters(keymap, group)) {
      for (xkb_layout_index_t g = 0; g < xkb_keymap_num_layouts(keymap); ++g) {
        if (typesAsciiLetters(keymap, g)) {
          group = g;
          break;
        }
      }
    }
  }
  if (keymap == nullptr) return std::nullopt;
  const char32_t c = characterAt(keymap, *keycode, group);
  if (c == 0) return std::nullopt;
  return c;
}

}  // namespace glintkey
