/*
 * Moves the pointer and synthesizes clicks, wheel turns and modifier keys by queueing X requests
 * on one private connection. Calls that take a point first turn it into a pixel and refuse it if
 * that fails, then lock `mutex_`, queue their requests and flush. The private helpers assume that
 * lock is already held and leave the final flush to their caller. Presses are announced to
 * X11OwnClicks before they are queued. A true result means that Xlib accepted the requests, not
 * that a window reacted to them.
 */
#include "platform/x11/X11Pointer.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/x11/X11OwnClicks.h"

namespace glintkey {
namespace {

constexpr unsigned kLeftButton = 1;
/// How long a click waits for the user to let go of modifier keys.
constexpr std::chrono::milliseconds kModifierReleasePoll{10};
constexpr int kModifierReleaseWaits = 50;

/// Rounds to the nearest pixel; none for points no screen can hold.
std::optional<std::pair<int, int>> pixel(GlobalPoint point) {
  // X coordinates are 16-bit on the wire.
  constexpr double kLimit = 32767;
  // NaN has to be caught here: it compares false with everything, so the limit check below would
  // let it through to `lround`.
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
  // Checked before rounding, so 32767.0 passes and 32767.4 is refused. Halves then round away from
  // zero: 10.5 becomes 11 and -10.5 becomes -11.
  if (std::fabs(point.x) > kLimit || std::fabs(point.y) > kLimit) return std::nullopt;
  return std::pair{static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y))};
}

}  // namespace

std::unique_ptr<X11Pointer> X11Pointer::open(const char* displayName) {
  ::Display* display = XOpenDisplay(displayName);
  if (display == nullptr) return nullptr;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::unique_ptr<X11Pointer>(new X11Pointer(display));
}

X11Pointer::~X11Pointer() { XCloseDisplay(display_); }

std::optional<GlobalPoint> X11Pointer::location() {
  std::lock_guard lock(mutex_);
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &winX, &winY,
                     &mask)) {
    return std::nullopt;  // the pointer is on another screen
  }
  return GlobalPoint{static_cast<double>(rootX), static_cast<double>(rootY)};
}

bool X11Pointer::post(MouseEventType type, GlobalPoint point) {
  const auto at = pixel(point);
  if (!at) return false;
  std::lock_guard lock(mutex_);
  // Every event goes to the point first, so a press lands where it is aimed
  // even if the pointer moved since the motion.
  Bool sent = XTestFakeMotionEvent(display_, DefaultScreen(display_), at->first, at->second, CurrentTime);
  switch (type) {
    case MouseEventType::moved:
      break;
    case MouseEventType::leftDown:
      // Announced before the press is queued, because the capture may see the event as soon as it
      // leaves this connection, and an unannounced press would count as the user's.
      X11OwnClicks::expectPress();
      sent = sent && XTestFakeButtonEvent(display_, kLeftButton, True, CurrentTime);
      break;
    case MouseEventType::leftUp:
      sent = sent && XTestFakeButtonEvent(display_, kLeftButton, False, CurrentTime);
      break;
  }
  XFlush(display_);
  return sent;
}

void X11Pointer::warp(GlobalPoint point) {
  const auto at = pixel(point);
  if (!at) return;
  std::lock_guard lock(mutex_);
  // With no source window the move is unconditional, and the target is relative to the root
  // window, so these are absolute pixels.
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, at->first, at->second);
  XFlush(display_);
}

bool X11Pointer::move(GlobalPoint point) {
  const auto at = pixel(point);
  if (!at) return false;
  std::lock_guard lock(mutex_);
  const Bool sent =
      XTestFakeMotionEvent(display_, DefaultScreen(display_), at->first, at->second, CurrentTime);
  XFlush(display_);
  return sent;
}

namespace {

unsigned buttonNumber(MouseButton button) {
  switch (button) {
    case MouseButton::left:
      return 1;
    case MouseButton::middle:
      return 2;
    case MouseButton::right:
      return 3;
  }
  return 1;
}

// Lock keys such as Caps Lock are not listed, so a click neither waits for them nor lets go of
// them.
bool isModifierSymbol(KeySym symbol) {
  switch (symbol) {
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Control_L:
    case XK_Control_R:
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
    case XK_ISO_Level3_Shift:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<unsigned> X11Pointer::heldModifierKeys() {
  char keys[32] = {};
  XQueryKeymap(display_, keys);
  std::vector<unsigned> held;
  for (int code = 8; code < 256; ++code) {
    // The server reports one bit per key code, 256 bits in 32 bytes: code 50 is byte 6, bit 2. X
    // key codes start at 8.
    if ((keys[code / 8] & (1 << (code % 8))) == 0) continue;
    const KeySym symbol = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), 0, 0);
    if (isModifierSymbol(symbol)) held.push_back(static_cast<unsigned>(code));
  }
  return held;
}

void X11Pointer::releaseHeldModifiers() {
  // The hand usually leaves the key within a moment; letting go for it
  // only after that keeps the server's idea of the keyboard and the user's
  // the same (a key let go for the user and then let go again confuses
  // whoever tracks the modifiers).
  for (int wait = 0; wait < kModifierReleaseWaits; ++wait) {
    if (heldModifierKeys().empty()) return;
    std::this_thread::sleep_for(kModifierReleasePoll);
  }
  // The keys are read afresh because the last check came before the last sleep; a key that came up
  // in between must not be released again.
  for (unsigned code : heldModifierKeys()) XTestFakeKeyEvent(display_, code, False, CurrentTime);
}

bool X11Pointer::fakeModifiers(Modifiers modifiers, bool down) {
  const std::pair<Modifiers, KeySym> keys[] = {{Modifiers::control(), XK_Control_L},
                                               {Modifiers::shift(), XK_Shift_L},
                                               {Modifiers::option(), XK_Alt_L},
                                               {Modifiers::command(), XK_Super_L}};
  bool sent = true;
  for (const auto& [modifier, symbol] : keys) {
    if (!modifiers.contains(modifier)) continue;
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    // `sent` stands last so that one failure does not keep the remaining modifiers from being
    // sent. A code of 0 means that no key carries the symbol, which makes the result false.
    sent = code != 0 && XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime) && sent;
  }
  return sent;
}

bool X11Pointer::scroll(GlobalPoint point, int dx, int dy, int steps) {
  const auto at = pixel(point);
  if (!at || steps < 1 || (dx == 0 && dy == 0)) return false;
  std::lock_guard lock(mutex_);
  Bool sent = XTestFakeMotionEvent(display_, DefaultScreen(display_), at->first, at->second, CurrentTime);
  const auto turn = [&](unsigned button) {
    sent = XTestFakeButtonEvent(display_, button, True, CurrentTime) && sent;
    sent = XTestFakeButtonEvent(display_, button, False, CurrentTime) && sent;
  };
  // Only the signs of `dx` and `dy` count; `steps` sets the distance. With dx = -1, dy = 3 and
  // steps = 2 the buttons clicked are 5, 6, 5, 6.
  for (int i = 0; i < steps; ++i) {
    if (dy != 0) turn(dy > 0 ? 5u : 4u);
    if (dx != 0) turn(dx > 0 ? 7u : 6u);
  }
  XFlush(display_);
  return sent;
}

bool X11Pointer::button(MouseButton which, bool down, GlobalPoint point, Modifiers modifiers) {
  const auto at = pixel(point);
  if (!at) return false;
  std::lock_guard lock(mutex_);
  Bool sent = XTestFakeMotionEvent(display_, DefaultScreen(display_), at->first, at->second, CurrentTime);
  if (down) {
    releaseHeldModifiers();
    // These go down only after the user's own modifiers are up, otherwise the wait above would see
    // them as held. They stay down until the matching release call, which must pass the same
    // `modifiers`, since nothing here remembers them.
    sent = fakeModifiers(modifiers, true) && sent;
    // Announced after the wait for the modifiers, which can take half a second, because an
    // announcement expires after one second.
    X11OwnClicks::expectPress();
  }
  sent = XTestFakeButtonEvent(display_, buttonNumber(which), down ? True : False, CurrentTime) && sent;
  // The modifiers come up after the button, so the release still carries them.
  if (!down) sent = fakeModifiers(modifiers, false) && sent;
  XFlush(display_);
  return sent;
}

void X11Pointer::beep() {
  std::lock_guard lock(mutex_);
  XBell(display_, 0);
  XFlush(display_);
}

}  // namespace glintkey
