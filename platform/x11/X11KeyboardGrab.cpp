#include "platform/x11/X11KeyboardGrab.h"

#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cstring>

#include "platform/x11/X11KeyCodes.h"
#include "platform/x11/X11OwnClicks.h"

namespace glintkey {
namespace {

// Buttons 4 to 7 are wheel steps, not presses.
bool isWheel(int button) { return button >= 4 && button <= 7; }

/// The slave devices that carry XTest's synthesized input.
std::vector<int> syntheticDevices(::Display* display) {
  std::vector<int> ids;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (devices[i].use == XISlavePointer && std::strstr(devices[i].name, "XTEST") != nullptr) {
      ids.push_back(devices[i].deviceid);
    }
  }
  XIFreeDeviceInfo(devices);
  return ids;
}

}  // namespace

X11KeyboardGrab::X11KeyboardGrab(X11Connection* connection) : connection_(connection) {}

X11KeyboardGrab::~X11KeyboardGrab() {
  if (grabbed_) disable();
  if (listenerId_ != 0) connection_->removeListener(listenerId_);
}

bool X11KeyboardGrab::create(TapHandler handler) {
  if (connection_ == nullptr) return false;
  handler_ = std::move(handler);
  if (listenerId_ != 0) return true;
  ::Display* display = connection_->display();
  const Window root = connection_->root();

  // The end of our grab shows as a focus change of the grab window.
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XSelectInput(display, root, attributes.your_event_mask | FocusChangeMask);

  // Without XInput 2.2 keys are still captured; clicks just go unreported.
  if (connection_->xinputOpcode() >= 0) {
    connection_->selectRawEvent(XI_RawButtonPress);
    syntheticDevices_ = syntheticDevices(display);
  }
  XFlush(display);

  listenerId_ = connection_->addListener(X11Connection::Stage::capture,
                                         [this](XEvent& event) { return onEvent(event); });
  return true;
}

bool X11KeyboardGrab::enable() {
  if (listenerId_ == 0) return false;
  ::Display* display = connection_->display();
  grabSerial_ = NextRequest(display);
  const int status =
      XGrabKeyboard(display, connection_->root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  grabbed_ = status == GrabSuccess;
  connection_->resyncHeldKeys();
  return grabbed_;
}

void X11KeyboardGrab::disable() {
  if (listenerId_ == 0) return;
  grabbed_ = false;
  XUngrabKeyboard(connection_->display(), CurrentTime);
  connection_->resyncHeldKeys();
}

bool X11KeyboardGrab::isHeldElsewhere() {
  if (connection_ == nullptr || grabbed_) return false;
  ::Display* display = connection_->display();
  const int status =
      XGrabKeyboard(display, connection_->root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) {
    XUngrabKeyboard(display, CurrentTime);
    XFlush(display);
    return false;
  }
  return status == AlreadyGrabbed || status == GrabFrozen;
}

bool X11KeyboardGrab::isSyntheticDevice(int deviceId) const {
  return std::find(syntheticDevices_.begin(), syntheticDevices_.end(), deviceId) != syntheticDevices_.end();
}

bool X11KeyboardGrab::onEvent(XEvent& event) {
  switch (event.type) {
    case KeyPress: {
      const auto keyCode = X11KeyCodes::virtualKey(event.xkey.keycode);
      const TapEvent tap = keyCode ? TapEvent::key(*keyCode, X11KeyCodes::modifiers(event.xkey.state),
                                                   connection_->currentPressIsRepeat())
                                   : TapEvent::other();
      return handler_(tap);
    }
    case FocusOut: {
      const XFocusChangeEvent& focus = event.xfocus;
      if (focus.window != connection_->root() || focus.mode != NotifyUngrab) return false;
      if (!grabbed_ || focus.serial < grabSerial_) return false;
      grabbed_ = false;
      handler_(TapEvent::tapDisabled());
      return false;
    }
    case GenericEvent: {
      XGenericEventCookie& cookie = event.xcookie;
      if (cookie.extension != connection_->xinputOpcode() || cookie.evtype != XI_RawButtonPress ||
          cookie.data == nullptr) {
        return false;
      }
      const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
      if (isWheel(raw->detail)) return false;
      if (isSyntheticDevice(raw->sourceid) && X11OwnClicks::consumePress()) return false;
      handler_(TapEvent::mouseDown());
      return false;  // watched, never taken: the click goes on to its target
    }
    default:
      return false;
  }
}

}  // namespace glintkey
