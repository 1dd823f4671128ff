#pragma once

// Include last: Xlib's macros (None, Bool, ...) clash with names in other headers.
#include <X11/Xlib.h>

namespace glintkey::testsupport {

/// Whether another client could take the keyboard now: nothing of ours (nor
/// anyone's) holds it.
inline bool keyboardIsFree() {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const int status =
      XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
  XCloseDisplay(display);
  return status == GrabSuccess;
}

}  // namespace glintkey::testsupport
