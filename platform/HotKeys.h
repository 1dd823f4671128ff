#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/Records.h"

namespace glintkey {

/// Status codes of hot-key registration, in the vocabulary the rest of the
/// program shows to the user (0 is success).
namespace HotKeyStatus {
inline constexpr int32_t noError = 0;
/// The desktop cannot be reached, so no hot key can be set up.
inline constexpr int32_t internalError = -9868;
/// Another client already holds the chord.
inline constexpr int32_t alreadyTaken = -9878;
/// The key has no key on this keyboard to bind.
inline constexpr int32_t invalidKey = -9879;
}  // namespace HotKeyStatus

/// The desktop's system-wide hot keys. Abstract so that the hot-key centre can
/// be tested without a display; one chord is grabbed at a time.
class HotKeys {
 public:
  virtual ~HotKeys() = default;

  /// Starts delivering presses of the grabbed chord to `onPressed`, on the main
  /// thread. Called once; returns 0 or a `HotKeyStatus` failure.
  virtual int32_t installHandler(std::function<void()> onPressed) = 0;
  /// Grabs `chord` (a virtual key code and modifiers); 0 or a `HotKeyStatus`
  /// failure. On failure nothing of the chord stays grabbed.
  virtual int32_t grab(HotKey chord) = 0;
  /// Releases the grabbed chord; nothing happens when none is grabbed.
  virtual void ungrab() = 0;
  /// The enabled shortcuts of the desktop itself, where the desktop makes them
  /// readable; empty otherwise.
  virtual std::vector<HotKey> systemShortcuts() = 0;
};

}  // namespace glintkey
