#pragma once

#include <optional>

#include "core/Geometry.h"
#include "core/Records.h"
#include "platform/Bell.h"

namespace glintkey {

/// The synthesized mouse events of a fallback click, in the order they are sent.
enum class MouseEventType { moved, leftDown, leftUp };

enum class MouseButton { left, middle, right };

/// The pointer and the display's own bell: what acting on an element by a
/// synthesized click, and alerting the user when nothing else can, need of the
/// desktop. Abstract so that the click sequence can be tested by recording it.
/// Safe to call from any one thread at a time.
class Pointer : public Bell {
 public:
  virtual ~Pointer() = default;

  /// Where the pointer is now, in global space; none when it cannot be read.
  virtual std::optional<GlobalPoint> location() = 0;
  /// Sends one synthesized event at `point` as if from the mouse; false when
  /// it could not be sent.
  virtual bool post(MouseEventType type, GlobalPoint point) = 0;
  /// Puts the pointer at `point` directly (not as a synthesized mouse motion),
  /// to restore where the user left it.
  virtual void warp(GlobalPoint point) = 0;

  /// Moves the pointer to `point` as the mouse would (a motion event).
  virtual bool move(GlobalPoint point) { return post(MouseEventType::moved, point); }
  /// Presses (`down`) or releases `button` at `point`, with exactly
  /// `modifiers` held on the keyboard for it (shift, option = Alt, control,
  /// command = Super): keys the user still holds are let go first, so that
  /// a window manager's Alt+click does not take a double click. This
  /// default only knows the plain left button.
  virtual bool button(MouseButton button, bool down, GlobalPoint point, Modifiers modifiers) {
    if (button != MouseButton::left || !modifiers.isEmpty()) return false;
    return post(down ? MouseEventType::leftDown : MouseEventType::leftUp, point);
  }
  /// Moves to `point` and turns the wheel there `steps` clicks: down for a
  /// positive `dy`, up for a negative one, right for a positive `dx`, left
  /// for a negative one (only their signs count). False when nothing could
  /// be sent; this default sends nothing.
  virtual bool scroll(GlobalPoint point, int dx, int dy, int steps) {
    (void)point, (void)dx, (void)dy, (void)steps;
    return false;
  }
  /// Moves to `point` and presses and releases `button` `count` times in a
  /// row, quickly enough to count as one double (or triple) click.
  virtual bool click(GlobalPoint point, MouseButton mouseButton, Modifiers modifiers, int count) {
    bool sent = move(point);
    for (int i = 0; i < count; ++i) {
      sent = button(mouseButton, true, point, modifiers) && sent;
      sent = button(mouseButton, false, point, modifiers) && sent;
    }
    return sent;
  }
};

}  // namespace glintkey
