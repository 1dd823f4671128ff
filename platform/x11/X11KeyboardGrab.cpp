#include "platform/x11/X11KeyboardGrab.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/x11/X11Desktop.h"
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

/// The keyboard devices attached to a shared keyboard.
std::vector<int> slaveKeyboards(::Display* display) {
  std::vector<int> ids;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (devices[i].use == XISlaveKeyboard && devices[i].enabled) ids.push_back(devices[i].deviceid);
  }
  XIFreeDeviceInfo(devices);
  return ids;
}

x11::KeySet keysDown(::Display* display) {
  std::array<char, 32> keymap{};
  XQueryKeymap(display, keymap.data());
  return x11::keysOf(keymap);
}

}  // namespace

X11KeyboardGrab::X11KeyboardGrab(X11Connection* connection, X11Desktop* desktop)
    : connection_(connection), desktop_(desktop) {}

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
  if (!grabbed_ && status == AlreadyGrabbed && canCaptureBesideMenu()) grabbed_ = grabSlaves();
  if (grabbed_) {
    if (!watchdog_)
      watchdog_ = std::make_unique<X11GrabWatchdog>(connection_->loop(), ConnectionNumber(display));
    watchdog_->arm();
  }
  connection_->resyncHeldKeys();
  return grabbed_;
}

void X11KeyboardGrab::disable() {
  if (listenerId_ == 0) return;
  grabbed_ = false;
  if (isBesideMenu()) {
    releaseSlaves();
  } else {
    XUngrabKeyboard(connection_->display(), CurrentTime);
  }
  if (watchdog_) watchdog_->disarm();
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
  if (status == AlreadyGrabbed && canCaptureBesideMenu()) return false;
  return status == AlreadyGrabbed || status == GrabFrozen;
}

bool X11KeyboardGrab::canCaptureBesideMenu() {
  if (desktop_ == nullptr || connection_->xinputOpcode() < 0) return false;
  const std::vector<Display> displays = desktop_->displays();
  return x11::menuHoldsKeyboard(desktop_->windowFacts(), displays, desktop_->runningApps().frontmost,
                                desktop_->selfPID());
}

bool X11KeyboardGrab::grabSlaves() {
  ::Display* display = connection_->display();
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_KeyPress);
  XISetMask(bits, XI_KeyRelease);
  // Keys held now (the chord's) would be let go while their devices are
  // ours, so the shared keyboard would keep them down, and repeat them into
  // the menu for as long as the capture lasts. They are released on the
  // shared keyboard first, through XTest, whose device is still attached.
  const x11::KeySet held = keysDown(display);
  for (std::size_t key = 0; key < held.size(); ++key) {
    if (held.test(key)) XTestFakeKeyEvent(display, static_cast<unsigned>(key), False, CurrentTime);
  }
  XSync(display, False);
  releasedDuringSlaveGrab_.reset();
  for (const int device : slaveKeyboards(display)) {
    XIEventMask mask{device, sizeof(bits), bits};
    const Status status = XIGrabDevice(display, device, connection_->root(), CurrentTime, None,
                                       XIGrabModeAsync, XIGrabModeAsync, False, &mask);
    if (status != GrabSuccess) {
      // All or none: a keyboard left attached would still type into the menu.
      releaseSlaves();
      return false;
    }
    slaves_.push_back(device);
  }
  // A key pressed between the release above and the grab is still down;
  // should it be let go while we hold the devices, it is released at the end.
  downAtSlaveGrab_ = keysDown(display);
  return !slaves_.empty();
}

void X11KeyboardGrab::releaseSlaves() {
  ::Display* display = connection_->display();
  for (const int device : slaves_) XIUngrabDevice(display, device, CurrentTime);
  slaves_.clear();
  XSync(display, False);
  // Keys let go while the devices were detached are still down on the
  // shared keyboard; the release goes out through XTest, whose device is
  // attached again by now.
  for (const unsigned key :
       x11::keysToRelease(downAtSlaveGrab_, releasedDuringSlaveGrab_, keysDown(display))) {
    XTestFakeKeyEvent(display, key, False, CurrentTime);
  }
  downAtSlaveGrab_.reset();
  releasedDuringSlaveGrab_.reset();
  XFlush(display);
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
      if (!grabbed_ || isBesideMenu() || focus.serial < grabSerial_) return false;
      grabbed_ = false;
      if (watchdog_) watchdog_->disarm();
      handler_(TapEvent::tapDisabled());
      return false;
    }
    case GenericEvent: {
      XGenericEventCookie& cookie = event.xcookie;
      if (cookie.extension != connection_->xinputOpcode() || cookie.data == nullptr) return false;
      if (cookie.evtype == XI_KeyPress || cookie.evtype == XI_KeyRelease) {
        // Only the devices we grabbed send these.
        const auto* key = static_cast<const XIDeviceEvent*>(cookie.data);
        if (!isBesideMenu()) return false;
        if (cookie.evtype == XI_KeyRelease) {
          if (key->detail >= 0 && key->detail < 256)
            releasedDuringSlaveGrab_.set(static_cast<std::size_t>(key->detail));
          return false;
        }
        const auto keyCode = X11KeyCodes::virtualKey(static_cast<unsigned>(key->detail));
        if (!keyCode) return false;
        const unsigned state = static_cast<unsigned>(key->mods.effective);
        return handler_(
            TapEvent::key(*keyCode, X11KeyCodes::modifiers(state), (key->flags & XIKeyRepeat) != 0));
      }
      if (cookie.evtype != XI_RawButtonPress) return false;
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
