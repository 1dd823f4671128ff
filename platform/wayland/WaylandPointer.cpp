/*
 * Sends pointer motion and button events through one virtual device that is kept for the object's
 * life. `post` and `sendButton` follow the same path: take the mutex, give up if the connection
 * failed, wait until the device is old enough, then send the event, a frame and a flush. Button
 * events carry no position, so a caller posts `moved` first to choose where a click lands.
 */
#include "platform/wayland/WaylandPointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cmath>
#include <thread>

#include "platform/wayland/protocols/wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace glintkey {

namespace {

/// How long a new virtual pointer took to be mapped on sway in our probe,
/// with room.
constexpr auto kDeviceSettles = std::chrono::milliseconds(300);

// Milliseconds of the steady clock cut to 32 bits, so the value wraps after about 49.7 days; only
// differences between times mean anything.
std::uint32_t nowMs() {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

std::unique_ptr<WaylandPointer> WaylandPointer::create(WaylandConnection& connection) {
  if (connection.pointerManager() == nullptr) return nullptr;
  auto* device =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(connection.pointerManager(), connection.seat());
  // Flushed at once because the constructor starts the settling time right after: a request still
  // waiting in the buffer would make the device look older than it is.
  connection.flush();
  return std::unique_ptr<WaylandPointer>(new WaylandPointer(connection, device));
}

WaylandPointer::WaylandPointer(WaylandConnection& connection, zwlr_virtual_pointer_v1* device)
    : connection_(connection), device_(device), made_(std::chrono::steady_clock::now()) {}

WaylandPointer::~WaylandPointer() {
  zwlr_virtual_pointer_v1_destroy(device_);
  connection_.flush();
}

bool WaylandPointer::post(MouseEventType type, GlobalPoint point) {
  std::lock_guard lock(mutex_);
  if (connection_.failed()) return false;
  // Returns immediately once the device is old enough. A call 100 ms after creation blocks its
  // thread for about 200 ms, with the mutex held, so other senders wait too.
  std::this_thread::sleep_until(made_ + kDeviceSettles);
  const std::uint32_t time = nowMs();
  switch (type) {
    case MouseEventType::moved: {
      const GlobalRect layout = connection_.layoutBounds();
      if (layout.width <= 0 || layout.height <= 0) return false;
      // Makes the point relative to the layout's corner, which may be negative, and keeps it on
      // the last pixel at most. With a layout from x = -1920 and 3840 wide, x = 100 becomes 2020
      // and x = 1920 becomes 3839. The check for an empty layout above keeps the upper bound from
      // falling below zero.
      const double x = std::clamp(point.x - layout.x, 0.0, layout.width - 1);
      const double y = std::clamp(point.y - layout.y, 0.0, layout.height - 1);
      zwlr_virtual_pointer_v1_motion_absolute(device_, time, static_cast<std::uint32_t>(std::lround(x)),
                                              static_cast<std::uint32_t>(std::lround(y)),
                                              static_cast<std::uint32_t>(layout.width),
                                              static_cast<std::uint32_t>(layout.height));
      break;
    }
    case MouseEventType::leftDown:
      zwlr_virtual_pointer_v1_button(device_, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
      break;
    case MouseEventType::leftUp:
      zwlr_virtual_pointer_v1_button(device_, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
      break;
  }
  // The frame closes the group of events, which the compositor then handles as one.
  zwlr_virtual_pointer_v1_frame(device_);
  connection_.flush();
  return true;
}

// Takes no lock itself: `post` and `sendButton` each lock the mutex, which is not recursive.
bool WaylandPointer::button(MouseButton which, bool down, GlobalPoint point, Modifiers modifiers) {
  if (!modifiers.isEmpty()) return false;
  switch (which) {
    case MouseButton::left:
      return post(down ? MouseEventType::leftDown : MouseEventType::leftUp, point);
    case MouseButton::middle:
      return sendButton(BTN_MIDDLE, down);
    case MouseButton::right:
      return sendButton(BTN_RIGHT, down);
  }
  return false;
}

bool WaylandPointer::sendButton(std::uint32_t code, bool down) {
  std::lock_guard lock(mutex_);
  if (connection_.failed()) return false;
  std::this_thread::sleep_until(made_ + kDeviceSettles);
  zwlr_virtual_pointer_v1_button(device_, nowMs(), code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(device_);
  connection_.flush();
  return true;
}

}  // namespace glintkey
