/*
 * Turns pointer events into KWin fake input requests: create authenticates once, then post sends
 * one request per event and flushes it at once, under a mutex.
 */
#include "platform/wayland/KWinFakePointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include "platform/wayland/protocols/fake-input-client-protocol.h"

namespace glintkey {

std::unique_ptr<KWinFakePointer> KWinFakePointer::create(WaylandConnection& connection) {
  if (connection.fakeInput() == nullptr) return nullptr;
  org_kde_kwin_fake_input_authenticate(connection.fakeInput(), "Glintkey",
                                       "presses what a label stands for when it cannot be pressed otherwise");
  connection.flush();
  return std::unique_ptr<KWinFakePointer>(new KWinFakePointer(connection));
}

bool KWinFakePointer::post(MouseEventType type, GlobalPoint point) {
  std::lock_guard lock(mutex_);
  if (connection_.failed()) return false;
  org_kde_kwin_fake_input* input = connection_.fakeInput();
  switch (type) {
    case MouseEventType::moved:
      // Wayland's fixed-point numbers have 8 fraction bits, so 10.5 is sent as 2688.
      org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(point.x),
                                                      wl_fixed_from_double(point.y));
      break;
    // Buttons carry no position and `point` is unused: the press lands where the last motion left
    // the pointer, so post `moved` first.
    case MouseEventType::leftDown:
      org_kde_kwin_fake_input_button(input, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
      break;
    case MouseEventType::leftUp:
      org_kde_kwin_fake_input_button(input, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
      break;
  }
  connection_.flush();
  return true;
}

}  // namespace glintkey
