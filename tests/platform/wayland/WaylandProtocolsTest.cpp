// The wire numbers of our own protocol descriptions. Compositors number
// requests and events by their order in the published protocols, so a
// request out of place would reach the compositor as another one.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/wayland/protocols/wlr-layer-shell-unstable-v1-client-protocol.h"
#include "platform/wayland/protocols/wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

// Sets a constant from our headers against a number typed by hand. `published` has to stay a
// literal: computed from the header, it would shift along with a misplaced request and the
// comparison would still pass.
struct Numbered {
  const char* name;
  int actual;
  int published;
};

TEST(WaylandProtocols, RequestsAndEventsCarryThePublishedNumbers) {
  const Numbered cases[] = {
      {"layer shell get_layer_surface", ZWLR_LAYER_SHELL_V1_GET_LAYER_SURFACE, 0},
      {"layer shell destroy", ZWLR_LAYER_SHELL_V1_DESTROY, 1},
      {"layer surface set_size", ZWLR_LAYER_SURFACE_V1_SET_SIZE, 0},
      {"layer surface set_anchor", ZWLR_LAYER_SURFACE_V1_SET_ANCHOR, 1},
      {"layer surface set_exclusive_zone", ZWLR_LAYER_SURFACE_V1_SET_EXCLUSIVE_ZONE, 2},
      {"layer surface set_margin", ZWLR_LAYER_SURFACE_V1_SET_MARGIN, 3},
      {"layer surface set_keyboard_interactivity", ZWLR_LAYER_SURFACE_V1_SET_KEYBOARD_INTERACTIVITY, 4},
      {"layer surface get_popup", ZWLR_LAYER_SURFACE_V1_GET_POPUP, 5},
      {"layer surface ack_configure", ZWLR_LAYER_SURFACE_V1_ACK_CONFIGURE, 6},
      {"layer surface destroy", ZWLR_LAYER_SURFACE_V1_DESTROY, 7},
      {"layer surface set_layer", ZWLR_LAYER_SURFACE_V1_SET_LAYER, 8},
      {"layer overlay", ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, 3},
      {"keyboard exclusive", ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE, 1},
      {"anchor right", ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT, 8},
      {"virtual pointer motion_absolute", ZWLR_VIRTUAL_POINTER_V1_MOTION_ABSOLUTE, 1},
      {"virtual pointer button", ZWLR_VIRTUAL_POINTER_V1_BUTTON, 2},
      {"virtual pointer frame", ZWLR_VIRTUAL_POINTER_V1_FRAME, 4},
      {"virtual pointer destroy", ZWLR_VIRTUAL_POINTER_V1_DESTROY, 8},
      {"manager create_virtual_pointer", ZWLR_VIRTUAL_POINTER_MANAGER_V1_CREATE_VIRTUAL_POINTER, 0},
      {"manager create_virtual_pointer_with_output",
       ZWLR_VIRTUAL_POINTER_MANAGER_V1_CREATE_VIRTUAL_POINTER_WITH_OUTPUT, 2},
  };
  for (const auto& c : cases) {
    // The comparison prints two bare integers, so the trace is what tells which request a failure
    // belongs to.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.published);
  }
}

TEST(WaylandProtocols, InterfacesAreNamedAndVersionedAsPublished) {
  // The counts cover what single numbers cannot. The table above checks requests 0 and 2 of the
  // virtual pointer manager; a count of 3 also shows that nothing was appended after them.
  const struct {
    const wl_interface* interface;
    const char* name;
    int version;
    int requests;
    int events;
  } cases[] = {
      {&zwlr_layer_shell_v1_interface, "zwlr_layer_shell_v1", 4, 2, 0},
      {&zwlr_layer_surface_v1_interface, "zwlr_layer_surface_v1", 4, 9, 2},
      {&zwlr_virtual_pointer_manager_v1_interface, "zwlr_virtual_pointer_manager_v1", 2, 3, 0},
      {&zwlr_virtual_pointer_v1_interface, "zwlr_virtual_pointer_v1", 2, 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are C strings, so the text is compared; EXPECT_EQ would compare the two
    // addresses.
    EXPECT_STREQ(c.interface->name, c.name);
    EXPECT_EQ(c.interface->version, c.version);
    EXPECT_EQ(c.interface->method_count, c.requests);
    EXPECT_EQ(c.interface->event_count, c.events);
  }
  // The configure event carries a serial, a width and a height.
  EXPECT_STREQ(zwlr_layer_surface_v1_interface.events[0].name, "configure");
  // Each `u` is one unsigned 32-bit argument, and libwayland unpacks the message by this string,
  // so a missing letter would misread the arguments.
  EXPECT_STREQ(zwlr_layer_surface_v1_interface.events[0].signature, "uuu");
  // A request's number is its index in `methods`, so entry 1 is motion_absolute, as checked above.
  // Its five unsigned arguments are a time, x, y and the two extents that x and y are measured
  // against.
  EXPECT_STREQ(zwlr_virtual_pointer_v1_interface.methods[1].signature, "uuuuu");
}

}  // namespace
