#pragma once

#include <optional>

#include "core/Geometry.h"
#include "platform/Bell.h"

namespace glintkey {

/// The synthesized mouse events of a fallback click, in the order they are sent.
enum class MouseEventType { moved, leftDown, leftUp };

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
};

}  // namespace glintkey
