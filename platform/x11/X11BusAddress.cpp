/*
 * Opens a short-lived X connection, finds the root window of the display's default screen, and
 * writes the address there if the property is absent or empty. The check and the write happen
 * under one server grab, and the unique_ptr closes the connection on every return.
 */
#include "platform/x11/X11BusAddress.h"

#include <xcb/xcb.h>

#include <memory>

#include "platform/x11/XcbReply.h"

namespace glintkey {

namespace {

struct Disconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

}  // namespace

BusAddressPublication publishAccessibilityBusAddress(std::string_view address, const char* displayName) {
  if (address.empty()) return BusAddressPublication::failed;
  int screenNumber = 0;
  std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(displayName, &screenNumber));
  // xcb_connect reports failure through an error state rather than a null pointer, and even a
  // failed connection has to be released with xcb_disconnect.
  if (xcb_connection_has_error(connection.get())) return BusAddressPublication::failed;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  // Advances to the screen that the display name selected; rem reaches 0 if the list ends first.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return BusAddressPublication::failed;
  const xcb_window_t root = screens.data->root;

  constexpr std::string_view name = "AT_SPI_BUS";
  const auto atom = x11::take(
      xcb_intern_atom_reply, connection.get(),
      xcb_intern_atom(connection.get(), 0, static_cast<uint16_t>(name.size()), name.data()));
  if (!atom) return BusAddressPublication::failed;

  // The server is held while the property is read and written, so that a
  // bus launcher setting it at the same moment is not overwritten.
  xcb_grab_server(connection.get());
  // A requested length of 0 transfers none of the value: the type tells whether the property
  // exists, and bytes_after tells whether it holds anything.
  const auto current =
      x11::take(xcb_get_property_reply, connection.get(),
                xcb_get_property(connection.get(), 0, root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
  // Stays failed when the read brings no reply, in which case nothing is written.
  BusAddressPublication outcome = BusAddressPublication::failed;
  if (current && current->type != XCB_NONE && current->bytes_after > 0) {
    outcome = BusAddressPublication::alreadyThere;
  } else if (current) {
    const xcb_void_cookie_t changed = xcb_change_property_checked(
        connection.get(), XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_STRING, 8,
        static_cast<uint32_t>(address.size()), address.data());
    // Waiting for the server's verdict here, before the ungrab, lets a refused change be told from
    // a published one.
    if (x11::succeeded(connection.get(), changed)) outcome = BusAddressPublication::published;
  }
  // Nothing returns between the grab and this line, so each outcome releases the server; the flush
  // sends the buffered ungrab.
  xcb_ungrab_server(connection.get());
  xcb_flush(connection.get());
  return outcome;
}

}  // namespace glintkey
