/*
 * Turns a key code into the character its key types without modifiers, as a Unicode code point.
 * `character` maps the code to an X key code, gets the cached keymap, picks a layout group and
 * reads the key's first symbol in it; a failure at any step gives no character. The keymap is
 * dropped by an event listener and rebuilt by `keymap` on the next lookup, so its pointer must not
 * be kept across event handling.
 */
#include "platform/x11/XkbKeyboardCharacters.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/x11/X11KeyCodes.h"

namespace glintkey {
namespace {

// The evdev codes of the 26 letter positions (Q row, A row, Z row).
constexpr unsigned kLetterPositions[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                                         33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};

std::optional<xkb_keysym_t> baseSymbol(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t group) {
  // xkbcommon would otherwise bring a group the key lacks into range and return a symbol from
  // another layout.
  if (group >= xkb_keymap_num_layouts_for_key(keymap, key)) return std::nullopt;
  const xkb_keysym_t* symbols = nullptr;
  if (xkb_keymap_key_get_syms_by_level(keymap, key, group, 0, &symbols) < 1) return std::nullopt;
  return symbols[0];
}

bool typesAsciiLetters(xkb_keymap* keymap, xkb_layout_index_t group) {
  for (unsigned evdev : kLetterPositions) {
    const auto symbol = baseSymbol(keymap, evdev + X11KeyCodes::evdevOffset, group);
    const uint32_t c = symbol ? xkb_keysym_to_utf32(*symbol) : 0;
    // Printable ASCII is enough, a letter is not required: a semicolon on one of these positions
    // passes, while a Cyrillic letter such as U+0439 fails the whole group.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

XkbKeyboardCharacters::XkbKeyboardCharacters(X11Connection* connection) : connection_(connection) {
  // Returning early leaves `context_` null and `deviceId_` at -1, which makes `keymap` return null
  // and every lookup come back empty.
  if (connection_ == nullptr || connection_->xkbEventBase() < 0) return;
  xcb_connection_t* xcb = XGetXCBConnection(connection_->display());
  if (!xkb_x11_setup_xkb_extension(xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                   nullptr)) {
    return;
  }
  deviceId_ = xkb_x11_get_core_keyboard_device_id(xcb);
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const unsigned int changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
  XkbSelectEvents(connection_->display(), XkbUseCoreKbd, changes, changes);
  const int xkbEvent = connection_->xkbEventBase();
  listenerId_ = connection_->addListener(X11Connection::Stage::observers, [this, xkbEvent](XEvent& event) {
    if (event.type != xkbEvent) return false;
    const int kind = reinterpret_cast<const XkbAnyEvent&>(event).xkb_type;
    if ((kind == XkbNewKeyboardNotify || kind == XkbMapNotify) && keymap_ != nullptr) {
      xkb_keymap_unref(keymap_);
      keymap_ = nullptr;
    }
    return false;
  });
}

XkbKeyboardCharacters::~XkbKeyboardCharacters() {
  // Removed first, because the listener captures `this` and touches `keymap_`.
  if (listenerId_ != 0) connection_->removeListener(listenerId_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (context_ != nullptr) xkb_context_unref(context_);
}

xkb_keymap* XkbKeyboardCharacters::keymap() {
  if (keymap_ == nullptr && context_ != nullptr && deviceId_ >= 0) {
    keymap_ = xkb_x11_keymap_new_from_device(context_, XGetXCBConnection(connection_->display()), deviceId_,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS);
    // Replies read through the shared socket can leave Xlib events queued.
    connection_->scheduleDrain();
  }
  return keymap_;
}

std::optional<uint32_t> XkbKeyboardCharacters::asciiCapableGroup(xkb_keymap* keymap) {
  XkbStateRec state;
  if (XkbGetState(connection_->display(), XkbUseCoreKbd, &state) != Success) return std::nullopt;
  connection_->scheduleDrain();
  const xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap);
  if (groups == 0) return std::nullopt;
  const xkb_layout_index_t active = state.group < groups ? state.group : 0;
  // With a Latin group 0 and an active Cyrillic group 1, the result is 0; if no group qualifies,
  // the active one is still used, so lookups can go on.
  if (typesAsciiLetters(keymap, active)) return active;
  for (xkb_layout_index_t group = 0; group < groups; ++group) {
    if (typesAsciiLetters(keymap, group)) return group;
  }
  return active;
}

std::optional<char32_t> XkbKeyboardCharacters::character(uint16_t keyCode) {
  const auto xKey = X11KeyCodes::xKeyCode(keyCode);
  if (!xKey) return std::nullopt;
  xkb_keymap* map = keymap();
  if (map == nullptr) return std::nullopt;
  const auto group = asciiCapableGroup(map);
  if (!group) return std::nullopt;
  const auto symbol = baseSymbol(map, *xKey, *group);
  if (!symbol) return std::nullopt;
  const uint32_t c = xkb_keysym_to_utf32(*symbol);
  // Keys such as Shift have a symbol but no Unicode character, which xkbcommon reports as 0.
  if (c == 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

}  // namespace glintkey
