#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/Pointer.h"
#include "platform/wayland/WaylandConnection.h"

struct zwlr_virtual_pointer_v1;

namespace glintkey {

/// Clicks on a wlroots compositor through a virtual pointer device. It is
/// made at once and kept: the compositor maps a new device only after a
/// while (events sent in its first ~300 ms went nowhere in our probe), so
/// the first click waits until it is that old. Absolute motion spans the
/// whole layout of outputs. A Wayland client cannot read the pointer's
/// position, so `location` answers none and the pointer is not put back.
/// The bell is silent here; the sound theme's bell plays in front of it.
/// Safe from any one thread at a time (requests only; libwayland locks).
class WaylandPointer final : public Pointer {
 public:
  /// Null when the compositor offers no virtual pointers.
  static std::unique_ptr<WaylandPointer> create(WaylandConnection& connection);
  ~WaylandPointer() override;

  std::optional<GlobalPoint> location() override { return std::nullopt; }
  bool post(MouseEventType type, GlobalPoint point) override;
  /// The left, middle and right buttons. A virtual pointer has no keyboard,
  /// so a click with modifiers held is refused (false) rather than sent
  /// without them.
  bool button(MouseButton button, bool down, GlobalPoint point, Modifiers modifiers) override;
  void warp(GlobalPoint) override {}
  void beep() override {}

 private:
  WaylandPointer(WaylandConnection& connection, zwlr_virtual_pointer_v1* device);
  /// Sends one press or release of the evdev button `code`.
  bool sendButton(std::uint32_t code, bool down);

  WaylandConnection& connection_;
  zwlr_virtual_pointer_v1* device_;
  std::chrono::steady_clock::time_point made_;
  std::mutex mutex_;
};

}  // namespace glintkey
