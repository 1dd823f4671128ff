/*
 * Runs HotKeyCenter against a fake desktop that logs its calls as text, so that tests can check
 * their order as well as the results. The sequences covered are installing the handler before the
 * first grab, releasing the old chord before grabbing the next, and retrying after a failure.
 * Other tests send presses through the fake to see when they reach onPress, and check which system
 * shortcuts are kept. Each fake is declared before its center, because the center works on it and
 * must be destroyed first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "app/keys/HotKeyCenter.h"
#include "tests/support/FakeHotKeys.h"

namespace glintkey {
namespace {

// In the call log a chord reads as key code, slash, modifiers as one number: this one is "49/3",
// and kOther is "40/12".
const HotKey kDefault = HotKey::commandShiftSpace();
const HotKey kOther{40, Modifiers::of({Modifiers::control(), Modifiers::option()})};

TEST(HotKeyCenterTest, RegistrationSequences) {
  struct Case {
    std::string_view name;
    int32_t installStatus;
    // Key codes whose grab fails, with the status to fail with. Keys not listed are grabbed
    // successfully.
    std::map<uint16_t, int32_t> failingKeys = {};
    std::vector<HotKey> chords;
    std::vector<HotKeyRegistration> results;
    std::vector<std::string> calls;
    std::optional<HotKey> registered;
  };
  // The expected failures are written as plain numbers, which also pins the constants: -9878 for
  // alreadyTaken and -9868 for internalError.
  const Case cases[] = {
      {.name = "first registration installs the handler, then grabs",
       .installStatus = 0,
       .chords = {kDefault},
       .results = {HotKeyRegistration::registered()},
       .calls = {"install", "grab 49/3"},
       .registered = kDefault},
      {.name = "the same chord twice is released and grabbed again; the handler stays",
       .installStatus = 0,
       .chords = {kDefault, kDefault},
       .results = {HotKeyRegistration::registered(), HotKeyRegistration::registered()},
       .calls = {"install", "grab 49/3", "ungrab", "grab 49/3"},
       .registered = kDefault},
      {.name = "a chord another client holds fails with its status",
       .installStatus = 0,
       .failingKeys = {{49, HotKeyStatus::alreadyTaken}},
       .chords = {kDefault},
       .results = {HotKeyRegistration::failed(-9878)},
       .calls = {"install", "grab 49/3"},
       .registered = std::nullopt},
      {.name = "a failed replacement leaves no chord registered",
       .installStatus = 0,
       .failingKeys = {{40, HotKeyStatus::alreadyTaken}},
       .chords = {kDefault, kOther},
       .results = {HotKeyRegistration::registered(), HotKeyRegistration::failed(-9878)},
       .calls = {"install", "grab 49/3", "ungrab", "grab 40/12"},
       .registered = std::nullopt},
      {.name = "a handler that cannot be installed fails before any grab, and is tried again",
       .installStatus = HotKeyStatus::internalError,
       .chords = {kDefault, kDefault},
       .results = {HotKeyRegistration::failed(-9868), HotKeyRegistration::failed(-9868)},
       .calls = {"install", "install"},
       .registered = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHotKeys hotKeys;
    hotKeys.installStatus = c.installStatus;
    hotKeys.failingKeys = c.failingKeys;
    HotKeyCenter center(hotKeys);
    std::vector<HotKeyRegistration> results;
    // The center is kept for all chords of a case, since the later calls depend on what the
    // earlier ones left behind.
    for (const HotKey& chord : c.chords) results.push_back(center.registerHotKey(chord));
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(hotKeys.calls, c.calls);
    EXPECT_EQ(center.registered(), c.registered);
    // The center's own record and the fake's must agree. In the failed replacement, chord 49 is
    // released before 40 is refused, so both end up with none.
    EXPECT_EQ(hotKeys.grabbed, c.registered);
  }
}

TEST(HotKeyCenterTest, PressesReachOnPressOnlyWhileRegistered) {
  FakeHotKeys hotKeys;
  HotKeyCenter center(hotKeys);
  int presses = 0;
  center.onPress = [&] { ++presses; };

  hotKeys.press();  // nothing registered yet
  EXPECT_EQ(presses, 0);

  ASSERT_TRUE(center.registerHotKey(kDefault).isRegistered());
  hotKeys.press();
  hotKeys.press();
  EXPECT_EQ(presses, 2);

  center.unregister();
  hotKeys.press();
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(center.registered(), std::nullopt);

  // Unregistering again is harmless and registering again needs no new handler.
  center.unregister();
  ASSERT_TRUE(center.registerHotKey(kOther).isRegistered());
  hotKeys.press();
  EXPECT_EQ(presses, 3);
  // Two calls to unregister leave one "ungrab" in the log, and two registrations share one
  // "install".
  EXPECT_EQ(hotKeys.calls, (std::vector<std::string>{"install", "grab 49/3", "ungrab", "grab 40/12"}));
}

TEST(HotKeyCenterTest, PressAfterTheCenterIsGoneReachesNoOne) {
  FakeHotKeys hotKeys;
  int presses = 0;
  {
    HotKeyCenter center(hotKeys);
    center.onPress = [&] { ++presses; };
    ASSERT_TRUE(center.registerHotKey(kDefault).isRegistered());
  }
  // Set by hand so that the chord counts as held whatever the center did on its way out. The
  // counter lives outside the block, so a late call to onPress would show as 1.
  hotKeys.grabbed = kDefault;  // the desktop still delivers the chord
  hotKeys.press();
  EXPECT_EQ(presses, 0);
}

TEST(HotKeyCenterTest, SystemShortcutsKeepKeyCodesBelow128AndCollapseDuplicates) {
  FakeHotKeys hotKeys;
  const HotKey switcher{48, Modifiers::option()};
  // 127 is the last key code kept and 128 the first one dropped; 65535 is the largest a uint16_t
  // holds. Of five entries, two remain.
  hotKeys.shortcuts = {switcher,
                       switcher,
                       {127, Modifiers::command()},
                       {128, Modifiers::command()},
                       {65535, Modifiers::control()}};
  HotKeyCenter center(hotKeys);
  EXPECT_EQ(center.symbolicHotKeys(), (std::unordered_set<HotKey>{switcher, {127, Modifiers::command()}}));
}

}  // namespace
}  // namespace glintkey
