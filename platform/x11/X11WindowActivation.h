#pragma once

#include <memory>

#include "core/Identifiers.h"

struct xcb_connection_t;

namespace glintkey {

/// Brings a client window to the front through the window manager, as a
/// pager would: the raise step of an action. Has a connection of its own
/// (XCB, which is safe to use from any thread), since actions run on worker
/// lanes.
class X11WindowActivation {
 public:
  /// Null when there is no X server.
  static std::unique_ptr<X11WindowActivation> open(const char* displayName = nullptr);
  ~X11WindowActivation();
  X11WindowActivation(const X11WindowActivation&) = delete;
  X11WindowActivation& operator=(const X11WindowActivation&) = delete;

  /// Asks the window manager to activate `window` and raises it; false when
  /// the request failed (no such window). Whether the window manager obliges
  /// shows later, in which window is active.
  bool activate(WindowID window);

 private:
  X11WindowActivation(xcb_connection_t* connection, uint32_t root, uint32_t activeWindowAtom)
      : connection_(connection), root_(root), activeWindowAtom_(activeWindowAtom) {}

  xcb_connection_t* connection_;
  uint32_t root_;
  uint32_t activeWindowAtom_;
};

}  // namespace glintkey
