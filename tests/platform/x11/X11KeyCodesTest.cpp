/*
 * Checks the table between X key codes and virtual keys in both directions, and the mapping
 * between X state bits and Modifiers. Sample keys pin single positions, a sweep over the X codes 0
 * to 255 shows that no two share a virtual key, and a round trip covers the sixteen modifier sets.
 * Unknown keys have to give nullopt and not zero, because zero is the virtual key of A.
 */
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "platform/x11/X11KeyCodes.h"

namespace glintkey {
namespace {

// Core protocol state bits (X.h's own names clash with the test framework).
constexpr unsigned ShiftMask = 1 << 0, LockMask = 1 << 1, ControlMask = 1 << 2, Mod1Mask = 1 << 3,
                   Mod2Mask = 1 << 4, Mod4Mask = 1 << 6, Button1Mask = 1 << 8;

TEST(X11KeyCodesTest, KeysSitAtTheirPositions) {
  struct Case {
    std::string_view name;
    unsigned xKeyCode;
    uint16_t virtualKey;
  };
  const Case cases[] = {
      {"A", 38, 0},           {"S", 39, 1},
      {"Q", 24, 12},          {"Z", 52, 6},
      {"M", 58, 46},          {"1", 10, 18},
      {"Space", 65, 49},      {"Escape", 9, 53},
      {"Backspace", 22, 51},  {"Return", 36, 36},
      {"Tab", 23, 48},        {"left Super", 133, 55},
      {"left Shift", 50, 56}, {"F1", 67, 122},
      {"F12", 96, 111},       {"F13", 191, 105},
      {"F20", 198, 90},       {"forward Delete", 119, 117},
      {"Up", 111, 126},       {"ISO extra key", 94, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(X11KeyCodes::virtualKey(c.xKeyCode), c.virtualKey);
    EXPECT_EQ(X11KeyCodes::xKeyCode(c.virtualKey), c.xKeyCode);
  }
}

TEST(X11KeyCodesTest, TableIsOneToOneWithinTriggerRange) {
  std::set<uint16_t> seen;
  for (unsigned x = 0; x < 256; ++x) {
    const auto vk = X11KeyCodes::virtualKey(x);
    // This tests whether there is a value, not whether it is nonzero: A maps to 0 and must still
    // go through the checks below.
    if (!vk) continue;
    SCOPED_TRACE(x);
    EXPECT_LE(*vk, 127);
    EXPECT_TRUE(seen.insert(*vk).second) << "two keys share virtual key " << *vk;
    // The way back must lead to the same X code, or a key could be read as one thing and grabbed
    // as another.
    EXPECT_EQ(X11KeyCodes::xKeyCode(*vk), x);
  }
}

TEST(X11KeyCodesTest, UnknownKeysHaveNoCounterpart) {
  EXPECT_EQ(X11KeyCodes::virtualKey(0), std::nullopt);
  EXPECT_EQ(X11KeyCodes::virtualKey(255), std::nullopt);
  EXPECT_EQ(X11KeyCodes::virtualKey(100000), std::nullopt);
  EXPECT_EQ(X11KeyCodes::xKeyCode(52), std::nullopt);  // no key there
  EXPECT_EQ(X11KeyCodes::xKeyCode(128), std::nullopt);
  EXPECT_EQ(X11KeyCodes::xKeyCode(65535), std::nullopt);
}

TEST(X11KeyCodesTest, ModifiersIgnoreLocks) {
  struct Case {
    std::string_view name;
    unsigned state;
    Modifiers expected;
  };
  const Case cases[] = {
      {"nothing", 0, {}},
      {"Super is command", Mod4Mask, Modifiers::command()},
      {"Alt is option", Mod1Mask, Modifiers::option()},
      {"all four", ShiftMask | ControlMask | Mod1Mask | Mod4Mask, Modifiers::all()},
      {"Caps Lock and Num Lock are not modifiers", LockMask | Mod2Mask | Mod4Mask | ShiftMask,
       Modifiers::of({Modifiers::command(), Modifiers::shift()})},
      {"button state is not a modifier", Button1Mask | ControlMask, Modifiers::control()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(X11KeyCodes::modifiers(c.state), c.expected);
  }
  // Four modifiers make 16 sets, so 0 to 15 covers them all.
  for (uint8_t raw = 0; raw <= 15; ++raw) {
    // Without the cast a uint8_t would be printed as a character.
    SCOPED_TRACE(int(raw));
    const Modifiers m{raw};
    EXPECT_EQ(X11KeyCodes::modifiers(X11KeyCodes::xModifierMask(m)), m);
    // A state cut down with chordModifierMask therefore keeps each bit that xModifierMask can set.
    EXPECT_EQ(X11KeyCodes::xModifierMask(m) & ~X11KeyCodes::chordModifierMask, 0u);
  }
}

}  // namespace
}  // namespace glintkey
