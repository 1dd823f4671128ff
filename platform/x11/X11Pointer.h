#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/Pointer.h"

namespace glintkey {

/// The pointer through XTest, on a connection of its own: clicks are posted
/// from worker lanes, and Xlib connections are not shared between threads.
/// Global points are root-window pixels.
class X11Pointer final : public Pointer {
 public:
  /// Null when there is no X server, or it lacks XTest.
  static std::unique_ptr<X11Pointer> open(const char* displayName = nullptr);
  ~X11Pointer() override;
  X11Pointer(const X11Pointer&) = delete;
  X11Pointer& operator=(const X11Pointer&) = delete;

  std::optional<GlobalPoint> location() override;
  bool post(MouseEventType type, GlobalPoint point) override;
  void warp(GlobalPoint point) override;
  bool move(GlobalPoint point) override;
  bool button(MouseButton button, bool down, GlobalPoint point, Modifiers modifiers) override;
  /// Buttons 4 and 5 (up, down) and 6 and 7 (left, right), as a wheel sends.
  bool scroll(GlobalPoint point, int dx, int dy, int steps) override;
  void beep() override;

 private:
  explicit X11Pointer(::Display* display) : display_(display) {}

  /// The key codes of the modifier keys down now. Called locked.
  std::vector<unsigned> heldModifierKeys();
  /// Waits up to half a second for the modifier keys to come up (the
  /// user's hand may still be on the one that chose the action), then lets
  /// go of those still down. Called locked.
  void releaseHeldModifiers();
  /// Presses or releases the left-hand keys of `modifiers`. Called locked.
  bool fakeModifiers(Modifiers modifiers, bool down);

  std::mutex mutex_;
  ::Display* display_;
};

}  // namespace glintkey
