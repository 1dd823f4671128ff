#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "core/Records.h"

namespace glintkey {

/// One event seen by the keyboard capture: a key press with its virtual key
/// code, a mouse button press, the loss of the capture, or anything else.
struct TapEvent {
  struct Key {
    uint16_t keyCode = 0;
    Modifiers modifiers;
    bool isRepeat = false;
    bool operator==(const Key&) const = default;
  };
  struct MouseDown {
    bool operator==(const MouseDown&) const = default;
  };
  /// The desktop took the capture away (another grab, a lost focus grab).
  struct TapDisabled {
    bool operator==(const TapDisabled&) const = default;
  };
  struct Other {
    bool operator==(const Other&) const = default;
  };
  using Value = std::variant<Key, MouseDown, TapDisabled, Other>;

  Value value = Other{};

  static TapEvent key(uint16_t keyCode, Modifiers modifiers, bool isRepeat) {
    return {Key{keyCode, modifiers, isRepeat}};
  }
  static TapEvent mouseDown() { return {MouseDown{}}; }
  static TapEvent tapDisabled() { return {TapDisabled{}}; }
  static TapEvent other() { return {Other{}}; }
  bool operator==(const TapEvent&) const = default;
};

/// Decides one event: true swallows it (no application sees it).
using TapHandler = std::function<bool(const TapEvent&)>;

/// The desktop's exclusive keyboard capture. Abstract so the key capture's
/// decisions can be tested without a display. Set up once, then only switched
/// on and off; the handler runs on the main thread.
class KeyboardGrab {
 public:
  virtual ~KeyboardGrab() = default;

  /// Prepares the capture and starts sending events to `handler`; false when
  /// the desktop offers no capture. Called once, on first activation.
  virtual bool create(TapHandler handler) = 0;
  /// Takes the keyboard; false when another client holds it or input is
  /// frozen, and then nothing is captured.
  virtual bool enable() = 0;
  /// Gives the keyboard back.
  virtual void disable() = 0;
  /// Another client holds the keyboard (a password prompt, a screen locker,
  /// an open menu), so a capture could not start. Our own capture does not
  /// count, and neither does a hold the capture can work beside (an open
  /// menu, where the desktop allows that). Needs no `create`.
  virtual bool isHeldElsewhere() = 0;
};

}  // namespace glintkey
