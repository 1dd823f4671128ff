/*
 * Finds the character a key types without modifiers, for keymaps from the server or compiled by
 * name. A key code is mapped to an X key, then to the first symbol of its lowest level, then to
 * Unicode. The group is chosen by testing the letter positions, so a layout in another script
 * gives way to one that types ASCII, if the keymap has one.
 */
#include "platform/x11/XkbKeymapCharacters.h"

#include <xkbcommon/xkbcommon.h>

#include "platform/x11/X11KeyCodes.h"

namespace glintkey {
namespace {

// The evdev codes of the 26 letter positions (Q row, A row, Z row).
constexpr unsigned kLetterPositions[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                                         33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};

std::optional<xkb_keysym_t> baseSymbol(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t group) {
  // Keys can have fewer groups than the keymap as a whole, so the range is checked for each key.
  if (group >= xkb_keymap_num_layouts_for_key(keymap, key)) return std::nullopt;
  const xkb_keysym_t* symbols = nullptr;
  if (xkb_keymap_key_get_syms_by_level(keymap, key, group, 0, &symbols) < 1) return std::nullopt;
  return symbols[0];
}

}  // namespace

std::optional<char32_t> XkbLookup::character(xkb_keymap* keymap, uint32_t group, uint16_t keyCode) {
  const auto xKey = X11KeyCodes::xKeyCode(keyCode);
  if (!xKey) return std::nullopt;
  const auto symbol = baseSymbol(keymap, *xKey, group);
  if (!symbol) return std::nullopt;
  const uint32_t c = xkb_keysym_to_utf32(*symbol);
  // Zero means the symbol has no character, as with Shift or a dead key.
  if (c == 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

bool XkbLookup::typesAsciiLetters(xkb_keymap* keymap, uint32_t group) {
  for (unsigned evdev : kLetterPositions) {
    const auto symbol = baseSymbol(keymap, evdev + X11KeyCodes::evdevOffset, group);
    const uint32_t c = symbol ? xkb_keysym_to_utf32(*symbol) : 0;
    // Accepts visible ASCII, not just letters, because Latin layouts put punctuation on some of
    // these positions: French has a comma (0x2C) at code 50. A Cyrillic й (0x439) fails.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

uint32_t XkbLookup::asciiCapableGroup(xkb_keymap* keymap, uint32_t active) {
  if (typesAsciiLetters(keymap, active)) return active;
  const xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap);
  // For a keymap with Russian as group 0 and US as group 1, an active 0 gives 1.
  for (xkb_layout_index_t group = 0; group < groups; ++group) {
    if (typesAsciiLetters(keymap, group)) return group;
  }
  return active;
}

std::unique_ptr<XkbKeymapCharacters> XkbKeymapCharacters::compile(const std::string& layout,
                                                                  const std::string& variant) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context == nullptr) return nullptr;
  const xkb_rule_names names{.rules = "evdev",
                             .model = "pc105",
                             .layout = layout.c_str(),
                             .variant = variant.empty() ? nullptr : variant.c_str(),
                             .options = nullptr};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) {
    // No object exists yet to own the context, so it is released here.
    xkb_context_unref(context);
    return nullptr;
  }
  return std::unique_ptr<XkbKeymapCharacters>(new XkbKeymapCharacters(context, keymap));
}

XkbKeymapCharacters::~XkbKeymapCharacters() {
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

std::optional<char32_t> XkbKeymapCharacters::character(uint16_t keyCode) {
  return XkbLookup::character(keymap_, XkbLookup::asciiCapableGroup(keymap_, 0), keyCode);
}

}  // namespace glintkey
