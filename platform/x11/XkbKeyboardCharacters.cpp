/*
 * Answers what a key types by combining a cached keymap with the layout group the server reports
 * at that moment. A listener on the shared connection drops the cache when the keyboard or its map
 * changes, and the next lookup fetches a new one. If setup stops early, the context stays null and
 * lookups give none. The connection must outlive this object, whose destructor removes the
 * listener from it.
 */
#include "platform/x11/XkbKeyboardCharacters.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/x11/XkbKeymapCharacters.h"

namespace glintkey {

XkbKeyboardCharacters::XkbKeyboardCharacters(X11Connection* connection) : connection_(connection) {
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
    // Only drops the old keymap; `keymap()` fetches the new one when a lookup needs it, so a burst
    // of notices costs no repeated fetches.
    if ((kind == XkbNewKeyboardNotify || kind == XkbMapNotify) && keymap_ != nullptr) {
      xkb_keymap_unref(keymap_);
      keymap_ = nullptr;
    }
    return false;
  });
}

XkbKeyboardCharacters::~XkbKeyboardCharacters() {
  if (listenerId_ != 0) connection_->removeListener(listenerId_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (context_ != nullptr) xkb_context_unref(context_);
}

xkb_keymap* XkbKeyboardCharacters::keymap() {
  // A failed fetch leaves `keymap_` null, so the next lookup tries again. The result belongs to
  // this object, and callers must not keep it past a change of keyboard.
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
  // The server's group may lie outside this keymap: with two groups, a reported 2 falls back to 0.
  return XkbLookup::asciiCapableGroup(keymap, state.group < groups ? state.group : 0);
}

std::vector<std::optional<char32_t>> XkbKeyboardCharacters::characters(uint16_t count) {
  std::vector<std::optional<char32_t>> all(count);
  xkb_keymap* map = keymap();
  if (map == nullptr) return all;
  const auto group = asciiCapableGroup(map);
  if (!group) return all;
  // `all` starts out filled with none, so the early returns above still give `count` entries.
  for (uint16_t code = 0; code < count; ++code) all[code] = XkbLookup::character(map, *group, code);
  return all;
}

std::optional<char32_t> XkbKeyboardCharacters::character(uint16_t keyCode) {
  xkb_keymap* map = keymap();
  if (map == nullptr) return std::nullopt;
  const auto group = asciiCapableGroup(map);
  if (!group) return std::nullopt;
  return XkbLookup::character(map, *group, keyCode);
}

}  // namespace glintkey
