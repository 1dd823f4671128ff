/*
 * Opens a connection, finds the root window of its screen and the `_NET_ACTIVE_WINDOW` atom, and
 * keeps all three for `activate`. Each activation then sends two checked requests, the message to
 * the window manager and a plain raise, and waits for the server's answer to both.
 */
#include "platform/x11/X11WindowActivation.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/x11/XcbReply.h"

namespace glintkey {

namespace {

/// "Source indication" 2: the request comes from a pager-like tool acting for
/// the user, which window managers honour without focus-stealing checks.
constexpr uint32_t kSourcePager = 2;

}  // namespace

std::unique_ptr<X11WindowActivation> X11WindowActivation::open(const char* displayName) {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(displayName, &screenNumber);
  if (xcb_connection_has_error(connection)) {
    // `xcb_connect` returns an object even on failure, so it must be disconnected here too.
    xcb_disconnect(connection);
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // Steps to the screen the display name selects; `rem` reaches 0 if there are fewer.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return nullptr;
  }
  constexpr std::string_view name = "_NET_ACTIVE_WINDOW";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  if (atom == nullptr) {
    xcb_disconnect(connection);
    return nullptr;
  }
  const uint32_t activeWindow = atom->atom;
  std::free(atom);
  return std::unique_ptr<X11WindowActivation>(
      new X11WindowActivation(connection, screens.data->root, activeWindow));
}

X11WindowActivation::~X11WindowActivation() { xcb_disconnect(connection_); }

bool X11WindowActivation::activate(WindowID window) {
  if (window.raw() == 0) return false;
  xcb_client_message_event_t message;
  // The event goes out as a fixed 32 bytes, so the fields left unset below must be zero rather
  // than stack contents.
  std::memset(&message, 0, sizeof message);
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window.raw();
  message.type = activeWindowAtom_;
  message.data.data32[0] = kSourcePager;
  message.data.data32[1] = XCB_CURRENT_TIME;
  // Addressed to the root with the masks a window manager selects there; the target window is
  // named only inside the message.
  const xcb_void_cookie_t sent = xcb_send_event_checked(
      connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
      reinterpret_cast<const char*>(&message));
  // A window manager that ignores the message still lets a raise through.
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  const xcb_void_cookie_t raised =
      xcb_configure_window_checked(connection_, window.raw(), XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // Both requests are already queued before the first wait, and both cookies are checked even when
  // the first request failed.
  const bool messageSent = x11::succeeded(connection_, sent);
  const bool windowRaised = x11::succeeded(connection_, raised);
  return messageSent && windowRaised;
}

}  // namespace glintkey
