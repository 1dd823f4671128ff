#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "platform/KeyboardGrab.h"
#include "platform/x11/X11Connection.h"

namespace glintkey {

/// The keyboard capture as an active grab of the keyboard on the root window.
/// Mouse presses are watched, not grabbed, through XInput raw events, which
/// reach us whatever holds the pointer, so a click still lands where it was
/// aimed. Presses this process synthesized itself are left out.
class X11KeyboardGrab final : public KeyboardGrab {
 public:
  /// `connection` may be null (no display): creating then fails.
  explicit X11KeyboardGrab(X11Connection* connection);
  ~X11KeyboardGrab() override;

  bool create(TapHandler handler) override;
  bool enable() override;
  void disable() override;
  /// Asked by taking the keyboard on our connection and giving it straight
  /// back; our own grabs (the chord's passive grab while it is held) do not
  /// count.
  bool isHeldElsewhere() override;

 private:
  bool onEvent(XEvent& event);
  bool isSyntheticDevice(int deviceId) const;

  X11Connection* connection_;
  TapHandler handler_;
  int listenerId_ = 0;
  bool grabbed_ = false;
  /// Focus events older than our latest grab request describe earlier grabs.
  unsigned long grabSerial_ = 0;
  std::vector<int> syntheticDevices_;
};

}  // namespace glintkey
