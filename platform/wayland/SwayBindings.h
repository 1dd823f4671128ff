#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Records.h"

namespace glintkey::sway {

/// The command our key binding runs; sway reports it in binding events.
inline constexpr std::string_view kShowCommand = "nop glintkey-show";

/// A binding in sway's syntax: the command that binds it ("bindsym" or
/// "bindcode") and its combination.
struct Binding {
  std::string verb;
  std::string combo;
  bool operator==(const Binding&) const = default;
};

/// The chord as a sway binding. A key that types a character is bound by
/// its X key code ("bindcode Mod4+Shift+38"), so the chord stays on its
/// keys whatever the layout, as our virtual key codes do; a key that types
/// none (Space, Return, Tab, Escape, Backspace, arrows, function keys) is
/// the same on every layout and bound by its symbol ("bindsym
/// Mod4+Shift+space"), which virtual keyboards with keymaps of their own
/// also press. None when the key has no X key code.
std::optional<Binding> bindingOf(HotKey chord);

/// Finds the key symbols' positions on the keyboard: the X key code a US
/// keyboard has a key symbol name (as sway's `bindsym` writes it) on.
using SymbolPositions = std::optional<unsigned> (*)(std::string_view keysymName);

/// The chords bound by `bindsym` and `bindcode` lines of sway's
/// configuration text (variables from `set` lines resolved, flags skipped),
/// those that name a key of the positional table. `positions` resolves
/// key symbols; null skips `bindsym` lines.
std::vector<HotKey> configuredChords(std::string_view config, SymbolPositions positions);

}  // namespace glintkey::sway
