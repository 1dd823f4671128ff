/*
 * Checks two decisions that depend on nothing but their arguments. ShortcutStatus combines a
 * registration result with the set of desktop shortcuts and turns the outcome into menu and
 * problem texts; MenuBarIcon::judge decides from an item's position, width and window state
 * whether it can be seen. Tables with one value per row cover the boundaries and the precedence
 * between rules.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/MenuBarIcon.h"
#include "core/ShortcutStatus.h"

namespace glintkey {
namespace {

const HotKey kTrigger = HotKey::commandShiftSpace();
// Stands for a near miss: the row about other modifiers needs it to share the key of kTrigger and
// differ in modifiers only.
const HotKey kOther{49, Modifiers::command()};

// The desktop set is consulted first and overrides both a successful and a failed registration.
// Only when the trigger is absent from it does the registration decide, and a failure keeps its
// error code.
TEST(ShortcutStatus, FirstApplicableRuleWins) {
  struct Case {
    std::string_view name;
    HotKeyRegistration registration;
    std::unordered_set<HotKey> desktopShortcuts;
    ShortcutStatus expected;
  };
  // A match needs key and modifiers to agree, so two rows change just one of them. The last row
  // passes the named constant and expects the literal, which pins chordExistsError to -9878.
  const Case cases[] = {
      {"registered and free", HotKeyRegistration::registered(), {}, ShortcutStatus::registered()},
      {"a system shortcut wins over a registration",
       HotKeyRegistration::registered(),
       {kOther, kTrigger},
       ShortcutStatus::takenByDesktop()},
      {"a system shortcut wins over a failure",
       HotKeyRegistration::failed(-9878),
       {kTrigger},
       ShortcutStatus::takenByDesktop()},
      {"same key, other modifiers is not taken",
       HotKeyRegistration::registered(),
       {kOther},
       ShortcutStatus::registered()},
      {"same modifiers, other key is not taken",
       HotKeyRegistration::failed(-50),
       {HotKey{48, kTrigger.modifiers}},
       ShortcutStatus::notRegistered(-50)},
      {"chord held elsewhere",
       HotKeyRegistration::failed(ShortcutStatus::chordExistsError),
       {},
       ShortcutStatus::notRegistered(-9878)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShortcutStatus status(c.registration, kTrigger, c.desktopShortcuts);
    EXPECT_EQ(status, c.expected);
    // works() must hold for the registered status alone; a registration that a desktop shortcut
    // overrides doesn't count as working.
    EXPECT_EQ(status.works(), c.expected == ShortcutStatus::registered());
  }
}

// problem() is empty exactly for the status that works, so callers can use it to decide whether to
// show anything.
TEST(ShortcutStatus, Texts) {
  struct Case {
    std::string_view name;
    ShortcutStatus status;
    std::string_view menuText;
    std::optional<std::string> problem;
  };
  // Code -9878 gets its own wording without a number; the other codes are printed in decimal. The
  // lowest code is included because its magnitude doesn't fit in an int32_t, so formatting that
  // negates the value first would overflow.
  const Case cases[] = {
      {"registered", ShortcutStatus::registered(), "registered", std::nullopt},
      {"taken", ShortcutStatus::takenByDesktop(), "taken by a desktop shortcut",
       "A desktop shortcut already uses Shift+Super+Space, so it never reaches the app. Pick another one."},
      {"held by another app", ShortcutStatus::notRegistered(-9878),
       "not registered, the chord is already registered",
       "Another app already registered Shift+Super+Space. Pick another one."},
      {"negative code", ShortcutStatus::notRegistered(-50), "not registered (error -50)",
       "The X server didn't accept Shift+Super+Space (error -50). Pick another one."},
      {"positive code", ShortcutStatus::notRegistered(7), "not registered (error 7)",
       "The X server didn't accept Shift+Super+Space (error 7). Pick another one."},
      {"lowest code", ShortcutStatus::notRegistered(INT32_MIN), "not registered (error -2147483648)",
       "The X server didn't accept Shift+Super+Space (error -2147483648). Pick another one."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status.menuText(), c.menuText);
    // The chord's name comes from the caller and appears in the sentence as given, while
    // menuText() takes no name.
    EXPECT_EQ(c.status.problem("Shift+Super+Space"), c.problem);
  }
}

// Five values go in and four stay: -50 is a duplicate, while codes 0 and -50 are distinct, and
// code 0 isn't confused with registered.
TEST(ShortcutStatus, HashesByCaseAndCode) {
  const std::unordered_set<ShortcutStatus> set{
      ShortcutStatus::registered(), ShortcutStatus::takenByDesktop(), ShortcutStatus::notRegistered(0),
      ShortcutStatus::notRegistered(-50), ShortcutStatus::notRegistered(-50)};
  EXPECT_EQ(set.size(), 4u);
}

TEST(MenuBarIcon, Judge) {
  struct Case {
    std::string_view name;
    // Empty when the item has no window frame, which counts as hidden whatever the other inputs
    // say.
    std::optional<double> itemMinX;
    double itemWidth;
    std::optional<HalfOpenRange> notchGap;
    bool windowVisible;
    MenuBarIcon expected;
  };
  // Half open, and the item's span is treated the same way: an item at 90 with width 20 ends at
  // 110 and stays visible, as does one starting at 200, but 100 to 120 and 190 to 210 overlap the
  // gap.
  const HalfOpenRange gap{110, 200};
  // Empty gaps need a rule of their own: for an item from 100 to 120 and a gap from 115 to 115, a
  // bare overlap test (100 < 115 and 120 > 115) would report a hit and hide it.
  const Case cases[] = {
      {"no window frame", std::nullopt, 20, std::nullopt, true, MenuBarIcon::hidden},
      {"zero width", 100, 0, std::nullopt, true, MenuBarIcon::hidden},
      {"negative width", 100, -5, std::nullopt, true, MenuBarIcon::hidden},
      {"window off screen", 100, 20, std::nullopt, false, MenuBarIcon::hidden},
      {"no camera housing", 100, 20, std::nullopt, true, MenuBarIcon::visible},
      {"reaching into the gap", 100, 20, gap, true, MenuBarIcon::hidden},
      {"inside the gap", 120, 20, gap, true, MenuBarIcon::hidden},
      {"reaching out of the gap", 190, 20, gap, true, MenuBarIcon::hidden},
      {"touching the gap's left edge", 90, 20, gap, true, MenuBarIcon::visible},
      {"starting at the gap's right edge", 200, 20, gap, true, MenuBarIcon::visible},
      {"an empty gap hides nothing", 100, 20, HalfOpenRange{110, 110}, true, MenuBarIcon::visible},
      {"covering an empty gap hides nothing", 100, 20, HalfOpenRange{115, 115}, true, MenuBarIcon::visible},
      {"in the gap but off screen", 120, 20, gap, false, MenuBarIcon::hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MenuBarIcon::judge(c.itemMinX, c.itemWidth, c.notchGap, c.windowVisible), c.expected);
  }
}

}  // namespace
}  // namespace glintkey
