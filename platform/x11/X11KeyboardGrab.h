#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "platform/KeyboardGrab.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11GrabWatchdog.h"
#include "platform/x11/X11KeyboardModel.h"

namespace glintkey {

class X11Desktop;

/// The keyboard capture as an active grab of the keyboard on the root window.
/// Mouse presses are watched, not grabbed, through XInput raw events, which
/// reach us whatever holds the pointer, so a click still lands where it was
/// aimed. Presses this process synthesized itself are left out.
///
/// While another application's open menu holds the keyboard, the shared
/// (master) keyboard cannot be grabbed; the capture then grabs the keyboard
/// devices themselves (the slave devices), which detaches them from the
/// shared keyboard while it holds them: their keys reach us alone, and the
/// menu stays open with its grab. Only a menu of the active application
/// counts (see `x11::menuHoldsKeyboard`), since this also gets past screen
/// lockers and password prompts. Keys held when such a capture begins (the
/// chord's) are released on the shared keyboard first: let go while the
/// capture holds their devices, they would stay down there, and repeat into
/// the menu. Any key still left down that way is released when it ends.
///
/// Whatever is grabbed is given back by `disable`, by the destructor, by the
/// server when the process ends, and by a watchdog when the main loop stops
/// answering.
class X11KeyboardGrab final : public KeyboardGrab {
 public:
  /// `connection` may be null (no display): creating then fails. Without
  /// `desktop` (or without XInput 2.2) there is no capture beside a menu.
  explicit X11KeyboardGrab(X11Connection* connection, X11Desktop* desktop = nullptr);
  ~X11KeyboardGrab() override;

  bool create(TapHandler handler) override;
  bool enable() override;
  void disable() override;
  /// Asked by taking the keyboard on our connection and giving it straight
  /// back; our own grabs (the chord's passive grab while it is held) do not
  /// count, and neither does an open menu that a capture can work beside.
  bool isHeldElsewhere() override;

  /// Whether the capture now holds the keyboard devices beside a menu.
  bool isBesideMenu() const { return !slaves_.empty(); }

 private:
  bool onEvent(XEvent& event);
  bool isSyntheticDevice(int deviceId) const;
  /// Whether an open menu holds the keyboard and a capture can work beside it.
  bool canCaptureBesideMenu();
  bool grabSlaves();
  void releaseSlaves();

  X11Connection* connection_;
  X11Desktop* desktop_;
  TapHandler handler_;
  int listenerId_ = 0;
  bool grabbed_ = false;
  /// Focus events older than our latest grab request describe earlier grabs.
  unsigned long grabSerial_ = 0;
  std::vector<int> syntheticDevices_;
  /// The keyboard devices grabbed beside a menu; empty otherwise.
  std::vector<int> slaves_;
  x11::KeySet downAtSlaveGrab_;
  x11::KeySet releasedDuringSlaveGrab_;
  std::unique_ptr<X11GrabWatchdog> watchdog_;
};

}  // namespace glintkey
