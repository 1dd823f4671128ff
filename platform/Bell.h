#pragma once

namespace glintkey {

/// The sound that says "nothing happened" when there is nothing to show for a
/// key or a chord. Abstract so that sessions can be checked by counting
/// beeps.
class Bell {
 public:
  virtual ~Bell() = default;

  /// Sounds the bell once, without waiting for the sound to end.
  virtual void beep() = 0;
};

}  // namespace glintkey
