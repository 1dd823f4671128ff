/*
 * Registers a chord with the X server and turns its key presses into calls of one handler.
 * installHandler() must succeed before presses can arrive, since it adds the listener and seeds
 * the modifier state; grab() then sets the chord. Presses come in as core key events, XInput
 * device events or raw events, and onEvent() passes all three to strokes_, which decides whether a
 * press fires. grabbed_ and the chord in strokes_ are set and cleared together.
 */
#include "platform/x11/X11HotKeys.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include "platform/x11/X11KeyCodes.h"

namespace glintkey {
namespace {

/// The modifier bit Num Lock is mapped to, 0 when it is not mapped.
unsigned numLockMask(::Display* display) {
  const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  if (numLock == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return 0;
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      // The map is eight rows of max_keypermod key codes, one row per modifier bit. Num Lock found
      // in row 4 gives 1 << 4 = 16.
      if (map->modifiermap[modifier * map->max_keypermod + i] == numLock) mask = 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

X11HotKeys::X11HotKeys(X11Connection* connection) : connection_(connection) {}

X11HotKeys::~X11HotKeys() {
  // With a null connection both steps are skipped, as nothing was grabbed or registered. The
  // listener must go because its lambda holds this object.
  ungrab();
  if (listenerId_ != 0) connection_->removeListener(listenerId_);
}

int32_t X11HotKeys::installHandler(std::function<void()> onPressed) {
  if (connection_ == nullptr) return HotKeyStatus::internalError;
  onPressed_ = std::move(onPressed);
  // A second call replaces the handler but keeps the one listener, so a press is not seen twice.
  if (listenerId_ == 0) {
    listenerId_ = connection_->addListener(X11Connection::Stage::hotKeys,
                                           [this](XEvent& event) { return onEvent(event); });
    ::Display* display = connection_->display();
    if (connection_->xkbEventBase() >= 0) {
      constexpr unsigned long details =
          XkbModifierStateMask | XkbModifierLatchMask | XkbModifierLockMask | XkbGroupStateMask;
      XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, details, details);
      XkbStateRec state;
      // Notifications report changes only, so the current state is read once as a start. Selecting
      // them first means that a change in between is not lost.
      if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) strokes_.setModifiers(state.mods);
      unsigned int delay = 0, interval = 0;
      if (XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval) && delay > 0) {
        // The window follows the user's own repeat delay: 500 ms gives 700.
        strokes_.setRepeatWindow(delay + 200);
      }
    }
    connection_->selectRawEvent(XI_RawKeyPress);
  }
  return HotKeyStatus::noError;
}

std::vector<unsigned> X11HotKeys::lockMaskCombinations() const {
  const unsigned numLock = numLockMask(connection_->display());
  std::vector<unsigned> masks{0, LockMask};
  // If Num Lock shares a bit with a chord modifier, adding it would also grab a different chord.
  // With Num Lock on 16 the masks are 0, 2, 16 and 18.
  if (numLock != 0 && (numLock & X11KeyCodes::chordModifierMask) == 0) {
    masks.push_back(numLock);
    masks.push_back(numLock | LockMask);
  }
  return masks;
}

int32_t X11HotKeys::grab(HotKey chord) {
  if (connection_ == nullptr) return HotKeyStatus::internalError;
  // The old chord goes first and is not restored, so after a failed grab no chord is held.
  ungrab();
  const auto keyCode = X11KeyCodes::xKeyCode(chord.keyCode);
  int minKeyCode = 0, maxKeyCode = 0;
  XDisplayKeycodes(connection_->display(), &minKeyCode, &maxKeyCode);
  if (!keyCode || static_cast<int>(*keyCode) < minKeyCode || static_cast<int>(*keyCode) > maxKeyCode) {
    return HotKeyStatus::invalidKey;
  }
  const Grabbed wanted{*keyCode, X11KeyCodes::xModifierMask(chord.modifiers)};
  const int error = connection_->trapErrors([&] {
    for (unsigned locks : lockMaskCombinations()) {
      // Asynchronous modes keep keyboard events flowing; a synchronous grab would freeze them
      // until the client allowed more.
      XGrabKey(connection_->display(), static_cast<int>(wanted.keyCode), wanted.mask | locks,
               connection_->root(), False, GrabModeAsync, GrabModeAsync);
    }
  });
  if (error == Success) {
    grabbed_ = wanted;
    strokes_.setChord(x11::ChordStrokes::Chord{wanted.keyCode, wanted.mask});
    return HotKeyStatus::noError;
  }
  // Some combinations may have been grabbed before one failed; releasing our
  // own grabs never touches the other client's.
  ungrabKey(wanted);
  return error == BadAccess ? HotKeyStatus::alreadyTaken : HotKeyStatus::internalError;
}

void X11HotKeys::ungrab() {
  if (!grabbed_) return;
  ungrabKey(*grabbed_);
  grabbed_.reset();
  // The raw path does not look at grabbed_, so the chord must be cleared here as well.
  strokes_.setChord(std::nullopt);
}

void X11HotKeys::ungrabKey(const Grabbed& grabbed) {
  connection_->trapErrors([&] {
    for (unsigned locks : lockMaskCombinations()) {
      XUngrabKey(connection_->display(), static_cast<int>(grabbed.keyCode), grabbed.mask | locks,
                 connection_->root());
    }
  });
}

bool X11HotKeys::onChordPress(std::uint64_t time, bool isRepeat) {
  // The stroke is recorded even without a handler. The result is true even when nothing fires, so
  // a repeat still counts as handled.
  if (strokes_.deliveredPress(time, isRepeat) && onPressed_) onPressed_();
  return true;
}

bool X11HotKeys::onEvent(const XEvent& event) {
  // All keyboard extension events share this one type and differ in xkb_type. The base is negative
  // without the extension.
  if (event.type == connection_->xkbEventBase() && connection_->xkbEventBase() >= 0) {
    const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
    if (xkb.any.xkb_type == XkbStateNotify) strokes_.setModifiers(xkb.state.mods);
    return false;
  }
  if (event.type == GenericEvent) {
    const XGenericEventCookie& cookie = event.xcookie;
    if (cookie.extension != connection_->xinputOpcode() || cookie.data == nullptr) return false;
    if (cookie.evtype == XI_RawKeyPress || cookie.evtype == XI_RawKeyRelease) {
      const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
      if (raw->detail < 0) return false;
      const auto code = static_cast<unsigned>(raw->detail);
      if (cookie.evtype == XI_RawKeyRelease) {
        strokes_.rawRelease(code);
        return false;
      }
      // Raw events carry no usable modifier state, so this relies on the state followed above.
      if (strokes_.rawPress(code, raw->time, (raw->flags & XIKeyRepeat) != 0) && onPressed_) onPressed_();
      // Raw events are copies: the key goes on to whoever it was meant for.
      return false;
    }
    if (cookie.evtype == XI_KeyPress) {
      // A key of a capture beside a menu that the capture let through.
      const auto* key = static_cast<const XIDeviceEvent*>(cookie.data);
      // detail is signed, so negatives are refused before the cast could turn them into huge key
      // codes.
      if (!grabbed_ || key->detail < 0 ||
          !strokes_.matches(static_cast<unsigned>(key->detail), static_cast<unsigned>(key->mods.effective))) {
        return false;
      }
      return onChordPress(key->time, (key->flags & XIKeyRepeat) != 0);
    }
    return false;
  }
  if (event.type != KeyPress || !grabbed_) return false;
  const XKeyEvent& key = event.xkey;
  if (!strokes_.matches(key.keycode, key.state)) return false;
  // One press per stroke: holding the chord must not toggle the labels.
  return onChordPress(key.time, connection_->currentPressIsRepeat());
}

}  // namespace glintkey
