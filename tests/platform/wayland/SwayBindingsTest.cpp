/*
 * Checks the translation between hot keys and sway bindings in both directions: one test turns
 * chords into binding commands, the other reads chords out of configuration text. Character keys
 * are bound by key code, so reading symbol names back needs a lookup of their positions, which
 * fakePositions supplies.
 */
#include <gtest/gtest.h>

#include "platform/wayland/SwayBindings.h"
#include "platform/wayland/SwayHotKeys.h"

namespace glintkey::sway {
namespace {

constexpr HotKey kShiftSuperSpace = HotKey::commandShiftSpace();

TEST(SwayBindings, CharacterKeysAreBoundByPositionOthersBySymbol) {
  struct Case {
    const char* name;
    HotKey chord;
    std::optional<Binding> binding;
  };
  // Modifiers do not keep the order in which they were listed: control and option come out as
  // Mod1+Ctrl.
  const Case cases[] = {
      {"space", kShiftSuperSpace, Binding{"bindsym", "Mod4+Shift+space"}},
      {"A by position", HotKey{0, Modifiers::of({Modifiers::control(), Modifiers::option()})},
       Binding{"bindcode", "Mod1+Ctrl+38"}},
      {"semicolon by position", HotKey{41, Modifiers::command()}, Binding{"bindcode", "Mod4+47"}},
      {"F12", HotKey{111, Modifiers::shift()}, Binding{"bindsym", "Shift+F12"}},
      {"no such key", HotKey{999, Modifiers::command()}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bindingOf(c.chord), c.binding);
  }
}

/// Stands in for a keyboard: space and semicolon are where a US keyboard has them.
std::optional<unsigned> fakePositions(std::string_view name) {
  // These are key codes as bindcode takes them, not HotKey codes: semicolon is 47 here and 41 in a
  // HotKey.
  if (name == "space") return 65;
  if (name == "semicolon") return 47;
  if (name == "Return") return 36;
  return std::nullopt;
}

TEST(SwayBindings, TheConfigurationsChordsAreRead) {
  const std::string config = R"(# a comment: bindsym Mod4+a exec nothing
set $mod Mod4
set $modkey Mod1
bindsym $mod+Shift+space floating toggle
bindsym --to-code $modkey+semicolon exec foot
bindcode --locked Ctrl+38 exec lock
bindsym --release $mod+Return exec released
bindsym Mod2+space exec numlock
bindsym $mod+XF86AudioMute exec mute
    bindsym   Mod4+Return   exec indented
bindsym
)";
  // $modkey must not be read as $mod followed by "key", so semicolon comes out with option (Mod1).
  // The two Return lines name one chord, which is listed once. Mod2, XF86AudioMute, which has no
  // position, and the bare bindsym add nothing.
  const auto chords = configuredChords(config, fakePositions);
  EXPECT_EQ(chords, (std::vector<HotKey>{
                        kShiftSuperSpace,
                        HotKey{41, Modifiers::option()},
                        HotKey{0, Modifiers::control()},
                        HotKey{36, Modifiers::command()},
                    }));
  EXPECT_EQ(configuredChords(config, nullptr), (std::vector<HotKey>{HotKey{0, Modifiers::control()}}))
      << "without positions only key codes are read";
}

}  // namespace
}  // namespace glintkey::sway
