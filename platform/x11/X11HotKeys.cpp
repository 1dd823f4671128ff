#include "platform/x11/X11HotKeys.h"

#include <X11/XKBlib.h>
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
      if (map->modifiermap[modifier * map->max_keypermod + i] == numLock) mask = 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

X11HotKeys::X11HotKeys(X11Connection* connection) : connection_(connection) {}

X11HotKeys::~X11HotKeys() {
  ungrab();
  if (listenerId_ != 0) connection_->removeListener(listenerId_);
}

int32_t X11HotKeys::installHandler(std::function<void()> onPressed) {
  if (connection_ == nullptr) return HotKeyStatus::internalError;
  onPressed_ = std::move(onPressed);
  if (listenerId_ == 0) {
    listenerId_ = connection_->addListener(X11Connection::Stage::hotKeys,
                                           [this](XEvent& event) { return onEvent(event); });
  }
  return HotKeyStatus::noError;
}

std::vector<unsigned> X11HotKeys::lockMaskCombinations() const {
  const unsigned numLock = numLockMask(connection_->display());
  std::vector<unsigned> masks{0, LockMask};
  if (numLock != 0 && (numLock & X11KeyCodes::chordModifierMask) == 0) {
    masks.push_back(numLock);
    masks.push_back(numLock | LockMask);
  }
  return masks;
}

int32_t X11HotKeys::grab(HotKey chord) {
  if (connection_ == nullptr) return HotKeyStatus::internalError;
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
      XGrabKey(connection_->display(), static_cast<int>(wanted.keyCode), wanted.mask | locks,
               connection_->root(), False, GrabModeAsync, GrabModeAsync);
    }
  });
  if (error == Success) {
    grabbed_ = wanted;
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
}

void X11HotKeys::ungrabKey(const Grabbed& grabbed) {
  connection_->trapErrors([&] {
    for (unsigned locks : lockMaskCombinations()) {
      XUngrabKey(connection_->display(), static_cast<int>(grabbed.keyCode), grabbed.mask | locks,
                 connection_->root());
    }
  });
}

bool X11HotKeys::onEvent(const XEvent& event) {
  if (event.type != KeyPress || !grabbed_) return false;
  const XKeyEvent& key = event.xkey;
  if (key.keycode != grabbed_->keyCode || (key.state & X11KeyCodes::chordModifierMask) != grabbed_->mask) {
    return false;
  }
  // One press per stroke: holding the chord must not toggle the labels.
  if (connection_->currentPressIsRepeat()) return true;
  if (onPressed_) onPressed_();
  return true;
}

}  // namespace glintkey
