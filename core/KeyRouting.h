#pragma once

#include <cstdint>
#include <optional>

#include "core/Alphabet.h"
#include "core/Records.h"
#include "core/TapVerdict.h"

namespace glintkey {

/// Decides what each key press means while labels show.
namespace KeyRouting {

/// Every press is consumed except the exact trigger chord, which passes so the
/// global hot key sees it and can close the labels. Escape always closes; a
/// chord with command, option or control never types; Delete removes a letter
/// even on auto-repeat; other repeats are eaten; a character types a letter
/// when its lower-case form is in `alphabet`, so shift does not block typing.
/// `character` is what the key produces in the current layout, if anything.
TapVerdict route(uint16_t keyCode, Modifiers modifiers, bool isRepeat, std::optional<char32_t> character,
                 const HotKey& trigger, const Alphabet& alphabet);

/// `route` with the keys that choose what a label does. The trigger passes
/// and Escape closes as there. Tab steps the session's action and Return
/// switches repeating (neither on auto-repeat, nor with command, option or
/// control). A label letter types also with shift, option or control held,
/// and carries them as `held`: on a label's last letter they choose the
/// action; control and option together are a chord and never type. Command
/// still never types, and Delete with command, option or control does not
/// erase.
/// `/` (with shift, where the layout needs it) starts a search.
TapVerdict routeWithActions(uint16_t keyCode, Modifiers modifiers, bool isRepeat,
                            std::optional<char32_t> character, const HotKey& trigger,
                            const Alphabet& alphabet);

/// While a search's text is typed: the trigger passes and Escape closes as
/// in `route`; every printable character the layout types (shift, option and
/// AltGr included, not on auto-repeat) is text, as typed; Delete erases (also
/// on auto-repeat), Return takes the matches, Tab steps the action; chords
/// with command or control never type.
TapVerdict routeSearchText(uint16_t keyCode, Modifiers modifiers, bool isRepeat,
                           std::optional<char32_t> character, const HotKey& trigger);

/// While an area is scrolled: j / k or Down / Up a step, d / u half a page,
/// Space / Shift+Space or Page Down / Page Up a page, h / l or Left / Right
/// sideways, Home / End to the top and the bottom, auto-repeat included.
/// The trigger passes, Escape ends; everything else is swallowed, and so is
/// every chord with command, option or control.
TapVerdict routeScroll(uint16_t keyCode, Modifiers modifiers, std::optional<char32_t> character,
                       const HotKey& trigger);

/// The routing of `context`.
TapVerdict routeIn(KeyContext context, uint16_t keyCode, Modifiers modifiers, bool isRepeat,
                   std::optional<char32_t> character, const HotKey& trigger, const Alphabet& alphabet);

}  // namespace KeyRouting

}  // namespace glintkey
