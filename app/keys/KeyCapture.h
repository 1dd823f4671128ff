// app/keys/: the trigger chord's hot key, the keyboard capture while labels show, and key names.
#pragma once

#include <functional>
#include <memory>

#include "app/keys/KeyboardLayout.h"
#include "core/Alphabet.h"
#include "core/Records.h"
#include "platform/KeyboardGrab.h"

namespace glintkey {

/// Captures the keyboard while labels show: every key press is routed by
/// `KeyRouting::routeIn` for the current context, typed letters (with the modifiers held on
/// them), Backspace, Escape, Tab and Return come out as `onKey`, and
/// everything the routing claims is kept from the focused application. The
/// trigger chord is let through, so the hot key still sees it. Mouse presses
/// are reported and never taken. The grab is set up on first activation and
/// then only switched on and off. Main thread only.
class KeyCapture {
 public:
  KeyCapture(HotKey trigger, Alphabet alphabet, KeyboardLayout& layout, KeyboardGrab& grab);
  ~KeyCapture();
  KeyCapture(const KeyCapture&) = delete;
  KeyCapture& operator=(const KeyCapture&) = delete;

  /// A swallowed key that the routing turned into input.
  std::function<void(KeyInput)> onKey = [](KeyInput) {};
  /// A swallowed key that types a character no label has (a digit, a letter
  /// outside the label letters): nothing to do for it. Not for repeats or
  /// chords with Ctrl, Alt or Super.
  std::function<void()> onUnusedCharacter = [] {};
  /// A mouse button went down while capturing.
  std::function<void()> onMouseDown = [] {};
  /// The desktop took the capture away and it could not be taken back.
  std::function<void()> onLost = [] {};

  /// The current trigger chord; the owner updates it when the settings change.
  HotKey trigger;
  /// The label letters; the owner updates them when the settings change.
  Alphabet alphabet;
  /// What keys mean now (label letters, a search's text, scroll keys); the
  /// owner keeps it in step with the session.
  KeyContext context = KeyContext::labels;

  bool isActive() const { return isActive_; }

  /// Switches capture on or off. True when capture is now in the requested
  /// state; false when it cannot be switched on (the grab cannot be set up,
  /// or another client holds the keyboard), and it then stays off.
  bool setActive(bool on);

  /// Decides one event; true swallows it.
  bool handle(const TapEvent& event);

 private:
  KeyboardLayout& layout_;
  KeyboardGrab& grab_;
  bool created_ = false;
  bool isActive_ = false;
  /// Lets the grab's handler outlive this object harmlessly.
  std::shared_ptr<KeyCapture*> self_;
};

}  // namespace glintkey
