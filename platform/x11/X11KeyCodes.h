#pragma once

#include <cstdint>
#include <optional>

#include "core/Records.h"

namespace glintkey::X11KeyCodes {

/// X key codes are the kernel's evdev codes plus this offset.
inline constexpr unsigned evdevOffset = 8;

/// The virtual key code (ANSI positions: A = 0, S = 1, ..., Space = 49,
/// Delete = 51, Escape = 53) of the key at X key code `xKeyCode`, or none for
/// keys the positional table does not know.
std::optional<uint16_t> virtualKey(unsigned xKeyCode);

/// The X key code of the key at virtual key code `keyCode`, or none.
std::optional<unsigned> xKeyCode(uint16_t keyCode);

/// Core-protocol modifier masks: Super (Mod4) is command, Alt (Mod1) option.
/// Caps Lock and Num Lock are not modifiers of a chord.
Modifiers modifiers(unsigned xState);
/// The X modifier mask of `modifiers`.
unsigned xModifierMask(Modifiers modifiers);
/// The X masks that carry the four chord modifiers.
inline constexpr unsigned chordModifierMask = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 6);

}  // namespace glintkey::X11KeyCodes
