/*
 * Tests the keyboard decisions on plain data, without an X server. ChordStrokes holds a chord, the
 * latest modifiers and the recent stroke, and says for each press whether the chord fires. A raw
 * press brings a key, a time and a repeat flag but no modifiers, so setModifiers has to be called
 * before it. The other functions decide from window lists whether an open menu has the keyboard,
 * and from key sets which keys to let go after a capture.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "platform/x11/X11KeyboardModel.h"

namespace glintkey {
namespace {

using x11::ChordStrokes;
using x11::KeySet;

// X key codes, which also serve as the positions in a KeySet.
constexpr unsigned kSpace = 65, kShift = 50, kSuper = 133, kLetter = 38;
constexpr unsigned kShiftMask = 1u << 0, kLockMask = 1u << 1, kSuperMask = 1u << 6;

// Sets the chord only; a test still has to supply the modifiers that are held.
ChordStrokes superShiftSpace() {
  ChordStrokes strokes;
  strokes.setChord(ChordStrokes::Chord{kSpace, kSuperMask | kShiftMask});
  return strokes;
}

TEST(ChordStrokes, RawPressFiresWithTheChordsModifiersOnly) {
  struct Case {
    std::string_view name;
    unsigned mods;
    unsigned key;
    bool fires;
  };
  // The match is exact apart from locks: Caps Lock is ignored, while the extra bit 2, Control,
  // stops the chord from firing.
  const Case cases[] = {
      {"the chord", kSuperMask | kShiftMask, kSpace, true},
      {"with Caps Lock on", kSuperMask | kShiftMask | kLockMask, kSpace, true},
      {"a modifier missing", kSuperMask, kSpace, false},
      {"a modifier too many", kSuperMask | kShiftMask | (1u << 2), kSpace, false},
      {"another key", kSuperMask | kShiftMask, kLetter, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChordStrokes strokes = superShiftSpace();
    strokes.setModifiers(c.mods);
    EXPECT_EQ(strokes.rawPress(c.key, 1000, false), c.fires);
  }
  ChordStrokes none;
  none.setModifiers(kSuperMask | kShiftMask);
  EXPECT_FALSE(none.rawPress(kSpace, 1000, false)) << "no chord grabbed, nothing fires";
}

TEST(ChordStrokes, AStrokeSeenRawAndDeliveredFiresOnce) {
  struct Case {
    std::string_view name;
    bool rawFirst;
  };
  for (const Case c : {Case{"raw first", true}, Case{"delivered first", false}}) {
    SCOPED_TRACE(c.name);
    ChordStrokes strokes = superShiftSpace();
    strokes.setModifiers(kSuperMask | kShiftMask);
    int fired = 0;
    if (c.rawFirst) {
      // Each call returns a bool, which adds 1 if it fired. Both reports carry the time 5000, and
      // the second must add 0 whichever way round they arrive.
      fired += strokes.rawPress(kSpace, 5000, false);
      fired += strokes.deliveredPress(5000, false);
    } else {
      fired += strokes.deliveredPress(5000, false);
      fired += strokes.rawPress(kSpace, 5000, false);
    }
    EXPECT_EQ(fired, 1);
    // The next stroke, raw only (a menu holds the keyboard), fires again.
    strokes.rawRelease(kSpace);
    EXPECT_TRUE(strokes.rawPress(kSpace, 6000, false));
  }
}

TEST(ChordStrokes, HeldChordFiresOnceButAMissedReleaseDoesNotSwallowTheNextStroke) {
  ChordStrokes strokes = superShiftSpace();
  strokes.setModifiers(kSuperMask | kShiftMask);
  // Counted in the unit of the press times. The press at 1500 comes 500 after the one at 1000,
  // inside the 660, and is a repeat. The press at 5000 comes 3440 after the last report at 1560,
  // so it fires although no release was seen.
  strokes.setRepeatWindow(660);
  EXPECT_TRUE(strokes.rawPress(kSpace, 1000, false));
  EXPECT_FALSE(strokes.rawPress(kSpace, 1500, false)) << "a repeat: pressed again without a release";
  EXPECT_FALSE(strokes.rawPress(kSpace, 1530, true)) << "flagged as a repeat";
  EXPECT_FALSE(strokes.deliveredPress(1560, true));
  // The release went to a grab of ours and was never seen as raw: a press
  // long after the last one is a new stroke.
  EXPECT_TRUE(strokes.rawPress(kSpace, 5000, false));
}

TEST(ChordStrokes, ModifiersFollowTheLatestState) {
  ChordStrokes strokes = superShiftSpace();
  strokes.setModifiers(kSuperMask);
  EXPECT_FALSE(strokes.rawPress(kSpace, 100, false));
  // Ends the first press, so that the one at 200 counts as a stroke of its own and not as a
  // repeat.
  strokes.rawRelease(kSpace);
  strokes.setModifiers(kSuperMask | kShiftMask);
  EXPECT_TRUE(strokes.rawPress(kSpace, 200, false));
  // The state is passed in here, so the answer does not depend on setModifiers. Caps Lock is
  // ignored in this comparison too.
  EXPECT_TRUE(strokes.matches(kSpace, kSuperMask | kShiftMask | kLockMask));
  EXPECT_FALSE(strokes.matches(kSpace, kShiftMask));
}

// Side by side: the second display spans x from 1920 to 3200 and is slightly lower than the first.
const std::vector<Display> kDisplays{{DisplayID(1), {0, 0, 1920, 1080}},
                                     {DisplayID(2), {1920, 0, 1280, 1024}}};
constexpr PID kSelf{10}, kApp{20}, kOther{30};

x11::WindowFacts window(GlobalRect frame, std::optional<PID> pid, bool overrideRedirect) {
  return {.client = 1, .overrideRedirect = overrideRedirect, .frame = frame, .pid = pid};
}

// A menu is an override-redirect window of the active process that lies on a display without
// filling it. One such window is not enough if another one, of any process but ours, covers a
// whole display, since that looks like a locked screen. Unknown owners are not given the benefit
// of the doubt.
TEST(MenuHoldsKeyboard, OnlyAnOpenMenuOfTheActiveApplicationCounts) {
  const auto menu = window({101, 145, 114, 75}, kApp, true);
  const auto appWindow = window({100, 100, 400, 300}, kApp, false);
  struct Case {
    std::string_view name;
    std::vector<x11::WindowFacts> windows;
    std::optional<PID> active;
    bool holds;
  };
  const Case cases[] = {
      {"a menu of the active application", {menu, appWindow}, kApp, true},
      {"a menu on the second display", {window({2000, 100, 120, 80}, kApp, true), appWindow}, kApp, true},
      {"no override-redirect window: a prompt or another grab", {appWindow}, kApp, false},
      {"a popup of another process", {window({101, 145, 114, 75}, kOther, true), appWindow}, kApp, false},
      {"a popup whose process is unknown",
       {window({101, 145, 114, 75}, std::nullopt, true), appWindow},
       kApp,
       false},
      {"no active window", {menu, appWindow}, std::nullopt, false},
      {"our own panels are not menus", {window({0, 0, 1920, 1080}, kSelf, true), appWindow}, kSelf, false},
      {"a curtain over a whole display, as a locker draws",
       {window({0, 0, 1920, 1080}, kOther, true), menu},
       kApp,
       false},
      {"the application's own window over a whole display",
       {window({1920, 0, 1280, 1024}, kApp, true), menu},
       kApp,
       false},
      {"a popup off every display", {window({-100, -100, 10, 10}, kApp, true), appWindow}, kApp, false},
      {"our overlay over everything does not hide the menu",
       {window({0, 0, 1920, 1080}, kSelf, true), menu},
       kApp,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(x11::menuHoldsKeyboard(c.windows, kDisplays, c.active, kSelf), c.holds);
  }
}

KeySet keys(std::initializer_list<unsigned> codes) {
  KeySet set;
  for (unsigned code : codes) set.set(code);
  return set;
}

// A key is returned only if it is in all three sets: down at the start, let go during the capture,
// and still down now. In the first row the letter, 38, was let go but was not down at the start,
// so it drops out, and the rest come in ascending order: 50, 65, 133.
TEST(KeysToRelease, KeysLetGoWhileCapturedAndStillDownAreReleased) {
  struct Case {
    std::string_view name;
    KeySet atStart, releasedDuring, downNow;
    std::vector<unsigned> expected;
  };
  const Case cases[] = {
      {"held across, let go during",
       keys({kSuper, kShift, kSpace}),
       keys({kSuper, kShift, kSpace, kLetter}),
       keys({kSuper, kShift, kSpace}),
       {kShift, kSpace, kSuper}},
      {"still held by the user: not released", keys({kShift}), {}, keys({kShift}), {}},
      {"pressed during the capture only: never down for the others", {}, keys({kLetter}), {}, {}},
      {"already released by someone else", keys({kShift}), keys({kShift}), {}, {}},
      {"nothing held", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(x11::keysToRelease(c.atStart, c.releasedDuring, c.downNow), c.expected);
  }
}

TEST(KeysOf, ReadsTheKeymapBitsLowBitFirst) {
  std::array<char, 32> keymap{};
  // Key 65 is bit 1 of byte 8.
  keymap[65 / 8] = static_cast<char>(1u << (65 % 8));
  // Key 255 is the top bit of the last byte. Where char is signed this value is negative, and it
  // must still yield one key and no extra ones.
  keymap[255 / 8] = static_cast<char>(0x80);
  EXPECT_EQ(x11::keysOf(keymap), keys({65, 255}));
}

}  // namespace
}  // namespace glintkey
