/*
 * Owns one Xlib connection and passes its events from the main loop to staged listeners. Socket
 * activity or a posted task runs drain, which hands each queued event to dispatch; that updates
 * the key state first, then offers the event stage by stage until a listener consumes it. Calls
 * that wait for a server reply can move events into Xlib's queue and leave the socket with nothing
 * to read, so resyncHeldKeys and trapErrors end by scheduling a drain.
 */
#include "platform/x11/X11Connection.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>

namespace glintkey {
namespace {

// Xlib's error handler is process-wide and its default one exits. While a
// trap runs, errors of the trapped display are recorded instead.
thread_local ::Display* trappedDisplay = nullptr;
thread_local int trappedError = 0;

// Keeps the first error only, since later ones often just follow from it. Xlib ignores the return
// value.
int recordError(::Display* display, XErrorEvent* error) {
  if (display == trappedDisplay && trappedError == 0) trappedError = error->error_code;
  return 0;
}

// 0 stands for an event whose time is not tracked, and dispatch then leaves lastEventTime_ alone.
Time eventTime(const XEvent& event) {
  switch (event.type) {
    case KeyPress:
    case KeyRelease:
      return event.xkey.time;
    case ButtonPress:
    case ButtonRelease:
      return event.xbutton.time;
    default:
      return 0;
  }
}

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(MainLoop& loop, const char* displayName) {
  ::Display* display = XOpenDisplay(displayName);
  if (display == nullptr) return nullptr;
  return std::unique_ptr<X11Connection>(new X11Connection(loop, display));
}

X11Connection::X11Connection(MainLoop& loop, ::Display* display)
    : loop_(loop), display_(display), root_(DefaultRootWindow(display)) {
  int opcode = 0, firstEvent = 0, firstError = 0;
  if (XQueryExtension(display_, "XInputExtension", &opcode, &firstEvent, &firstError)) {
    int major = 2, minor = 2;
    // Raw events are used from XInput 2.2 on: 2.1 is turned down, 2.2 and 3.0 pass. Otherwise the
    // opcode is left unset and selectRawEvent does nothing while it is negative.
    if (XIQueryVersion(display_, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2))) {
      xinputOpcode_ = opcode;
    }
  }
  int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion, xkbError = 0, xkbOpcode = 0, xkbEvent = 0;
  if (XkbQueryExtension(display_, &xkbOpcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor)) {
    xkbEventBase_ = xkbEvent;
    // A held key then repeats as presses without releases in between.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
  }
  // Releases of keys pressed under our grab still clear their held state
  // after the grab is gone (raw events skip only the grabbing client).
  selectRawEvent(XI_RawKeyRelease);
  loop_.watch(ConnectionNumber(display_), [this] { drain(); });
}

void X11Connection::selectRawEvent(int rawEventType) {
  if (xinputOpcode_ < 0) return;
  if (std::find(rawEvents_.begin(), rawEvents_.end(), rawEventType) == rawEvents_.end()) {
    rawEvents_.push_back(rawEventType);
  }
  // XISelectEvents replaces the mask this client set before for the same window and device, so the
  // full list is sent each time.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  for (int type : rawEvents_) XISetMask(bits, type);
  XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
  XISelectEvents(display_, root_, &mask, 1);
  XFlush(display_);
}

X11Connection::~X11Connection() {
  *alive_ = false;
  loop_.unwatch(ConnectionNumber(display_));
  XCloseDisplay(display_);
}

int X11Connection::addListener(Stage stage, Listener listener) {
  const int id = nextListenerId_++;
  listeners_[static_cast<size_t>(stage)].push_back({id, std::move(listener)});
  return id;
}

void X11Connection::removeListener(int id) {
  for (auto& stage : listeners_) std::erase_if(stage, [id](const Entry& e) { return e.id == id; });
}

void X11Connection::drain() {
  // Cleared before the loop, so that a listener calling scheduleDrain during it can post another
  // run.
  drainScheduled_ = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    dispatch(event);
  }
}

void X11Connection::scheduleDrain() {
  if (drainScheduled_) return;
  drainScheduled_ = true;
  // The posted task may run after this object is gone; the weak pointer lets it notice without
  // touching a member.
  std::weak_ptr<bool> alive = alive_;
  loop_.post([this, alive] {
    if (alive.lock()) drain();
  });
}

void X11Connection::noteKey(const XKeyEvent& key) {
  if (key.keycode >= heldSince_.size()) return;
  Time& since = heldSince_[key.keycode];
  if (key.type == KeyRelease) {
    since = 0;
    return;
  }
  // A press counts as a repeat if the key is held and its last press is recent enough. With a
  // window of 700 ms, presses at 1000 and 1500 make the second a repeat; storing the new time lets
  // the next one be measured from 1500.
  currentIsRepeat_ = since != 0 && key.time - since <= repeatWindow_;
  since = key.time;
}

void X11Connection::resyncHeldKeys() {
  unsigned int delay = 0, interval = 0;
  if (XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay, &interval) && delay > 0) {
    // The first repeat comes after the delay; allow for a late one.
    repeatWindow_ = delay + 200;
  }
  char keys[32] = {};
  XQueryKeymap(display_, keys);
  for (size_t code = 0; code < heldSince_.size(); ++code) {
    const bool down = (keys[code / 8] >> (code % 8)) & 1;
    // The keymap gives no press times, so a held key is stamped with the latest event time. With
    // no event seen yet it stays 0, which means not held.
    heldSince_[code] = down && lastEventTime_ != 0 ? lastEventTime_ : 0;
  }
  scheduleDrain();
}

void X11Connection::dispatch(XEvent& event) {
  if (const Time t = eventTime(event); t != 0) lastEventTime_ = t;
  // Reset for each event, so the flag can only be true while a repeated press is being handled.
  currentIsRepeat_ = false;
  if (event.type == KeyPress || event.type == KeyRelease) noteKey(event.xkey);
  // The data of a generic event must be fetched before its extension fields are read, and freed
  // once afterwards.
  const bool hasData = event.type == GenericEvent && XGetEventData(display_, &event.xcookie);
  if (hasData && event.xcookie.extension == xinputOpcode_ && event.xcookie.evtype == XI_RawKeyRelease) {
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    if (raw->detail >= 0 && static_cast<size_t>(raw->detail) < heldSince_.size()) heldSince_[raw->detail] = 0;
  }
  std::weak_ptr<bool> alive = alive_;
  // By index and by copy: a listener may add or remove listeners (the capture
  // is set up from within the hot key's press).
  for (const auto& stage : listeners_) {
    bool consumed = false;
    // The size is read again on each turn, so a listener added to this stage meanwhile also gets
    // this event unless it is consumed first.
    for (size_t i = 0; i < stage.size() && !consumed; ++i) {
      const Listener listener = stage[i].listener;
      consumed = listener(event);
      // A listener may destroy the connection; its listener lists and display are gone then, so
      // dispatch must not go on.
      if (!alive.lock()) return;
    }
    if (consumed) break;
  }
  if (hasData && alive.lock()) XFreeEventData(display_, &event.xcookie);
}

int X11Connection::trapErrors(const std::function<void()>& requests) {
  // Errors of requests sent earlier arrive here, while the previous handler is still in place, and
  // are not blamed on the trapped ones.
  XSync(display_, False);
  auto* previous = XSetErrorHandler(recordError);
  ::Display* outerDisplay = trappedDisplay;
  // The outer trap's state is saved so that traps can nest.
  const int outerError = trappedError;
  trappedDisplay = display_;
  trappedError = 0;
  requests();
  // X requests are asynchronous: without this round trip their errors could arrive after the old
  // handler is back. The result is 0 when none came.
  XSync(display_, False);
  const int error = trappedError;
  trappedDisplay = outerDisplay;
  trappedError = outerError;
  XSetErrorHandler(previous);
  scheduleDrain();
  return error;
}

}  // namespace glintkey
