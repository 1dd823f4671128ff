#pragma once

// Operations on the keyboard records: the Carbon modifier mask, trigger
// validation and the chord's display name. They are members of `Modifiers`
// and `HotKey` (core/Records.h); this header brings in what their results need.

#include "core/HotKeyRegistration.h"
#include "core/Records.h"
#include "core/Result.h"
#include "core/TriggerError.h"
#include "core/VirtualKey.h"

namespace glintkey {

/// The highest virtual key code a trigger may use.
inline constexpr uint16_t kMaxTriggerKeyCode = 127;

}  // namespace glintkey
