/*
 * Drives KeyCapture with key, mouse and loss events through a FakeKeyboardGrab and checks what it
 * takes, what it reports and which calls it makes on the grab. An event goes in through the grab's
 * send(), whose boolean answer tells whether the capture swallowed it, while typed input, clicks,
 * unused characters and losses come back through callbacks. The grab's call log shows when it was
 * created, enabled and disabled. Tests that expect a reaction switch the capture on first and
 * assert that this worked, since an inactive capture lets events pass.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "app/keys/KeyCapture.h"
#include "tests/support/FakeKeyboardGrab.h"

namespace glintkey {
namespace {

const Modifiers kNone{};
const Modifiers kShift = Modifiers::shift();
const Modifiers kCommand = Modifiers::command();
const Modifiers kCommandShift = Modifiers::of({Modifiers::command(), Modifiers::shift()});

// Wires the capture's callbacks to plain recorders, so a test sends an event and then reads what
// was reported. Tests that need their own grab build a second KeyCapture and borrow just the
// layout from here.
class KeyCaptureTest : public ::testing::Test {
 protected:
  KeyCaptureTest() {
    capture.onKey = [this](KeyInput input) { keys.push_back(input); };
    capture.onMouseDown = [this] { ++mouseDowns; };
    capture.onUnusedCharacter = [this] { ++unused; };
    capture.onLost = [this] { ++losses; };
  }

  // Declaration order matters: the layout is built from the characters and the capture from the
  // layout and the grab, so those must be constructed before it and destroyed after it.
  FakeKeyboardGrab grab;
  FakeKeyboardCharacters characters = FakeKeyboardCharacters::us();
  KeyboardLayout layout{characters};
  KeyCapture capture{HotKey::commandShiftSpace(), Alphabet::standard(), layout, grab};
  std::vector<KeyInput> keys;
  int mouseDowns = 0;
  int losses = 0;
  int unused = 0;
};

TEST_F(KeyCaptureTest, SwitchingOnAndOff) {
  struct Case {
    std::string_view name;
    bool createResult;
    // Answers for successive enable calls; rows that leave it empty and reach enable expect it to
    // succeed.
    std::deque<bool> enableResults = {};
    std::vector<bool> requests;
    std::vector<bool> results;
    std::vector<std::string> calls;
    bool activeAfter;
  };
  // Creating and enabling are separate steps with separate failures. A failed create is repeated
  // on the next request and enable is not reached, while after a refused enable the created grab
  // is kept and just enable is repeated: two requests then log create, enable, enable.
  const Case cases[] = {
      {.name = "switching off before any activation sets nothing up",
       .createResult = true,
       .requests = {false},
       .results = {true},
       .calls = {},
       .activeAfter = false},
      {.name = "first activation sets up the grab once and takes the keyboard",
       .createResult = true,
       .requests = {true},
       .results = {true},
       .calls = {"create", "enable"},
       .activeAfter = true},
      {.name = "switching on twice asks nothing the second time",
       .createResult = true,
       .requests = {true, true},
       .results = {true, true},
       .calls = {"create", "enable"},
       .activeAfter = true},
      {.name = "off and on again reuses the grab",
       .createResult = true,
       .requests = {true, false, true},
       .results = {true, true, true},
       .calls = {"create", "enable", "disable", "enable"},
       .activeAfter = true},
      {.name = "a grab that cannot be set up fails and is tried again next time",
       .createResult = false,
       .requests = {true, true},
       .results = {false, false},
       .calls = {"create", "create"},
       .activeAfter = false},
      {.name = "a keyboard held by another client fails and leaves capture off",
       .createResult = true,
       .enableResults = {false},
       .requests = {true},
       .results = {false},
       .calls = {"create", "enable"},
       .activeAfter = false},
      {.name = "after a refused grab, the next request tries again",
       .createResult = true,
       .enableResults = {false, true},
       .requests = {true, true},
       .results = {false, true},
       .calls = {"create", "enable", "enable"},
       .activeAfter = true},
  };
  // A new grab and capture per row, so the call log starts empty and no row inherits a grab
  // created by an earlier one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeyboardGrab fresh;
    fresh.createResult = c.createResult;
    fresh.enableResults = c.enableResults;
    KeyCapture subject(HotKey::commandShiftSpace(), Alphabet::standard(), layout, fresh);
    std::vector<bool> results;
    for (bool on : c.requests) results.push_back(subject.setActive(on));
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(fresh.calls, c.calls);
    EXPECT_EQ(subject.isActive(), c.activeAfter);
    // The capture's own state and the grab's must agree: after a refused enable both are false, so
    // the capture never claims a keyboard it does not hold.
    EXPECT_EQ(fresh.grabbed, c.activeAfter);
  }
}

TEST_F(KeyCaptureTest, KeysWhileActive) {
  struct Case {
    std::string_view name;
    TapEvent event;
    bool swallowed;
    std::optional<KeyInput> input;
    /// Told as a character with nothing to do (the bell's cue).
    bool unused = false;
  };
  // The last argument of TapEvent::key marks a repeat. Swallowing and reporting are independent:
  // key 7 is eaten without any input yet counted as unused, and a repeat of it is eaten silently.
  // The trigger chord is the one key event here that passes, since the hot key has to see it.
  const Case cases[] = {
      {"a label letter is typed", TapEvent::key(1, kNone, false), true, KeyInput::letter(U's')},
      // The letter still types; the shift held on it goes with it, since on
      // a label's last letter it asks for a right click.
      {"shift does not block typing", TapEvent::key(3, kShift, false), true, KeyInput::letter(U'f', kShift)},
      {"the trigger chord passes on to the hot key", TapEvent::key(49, kCommandShift, false), false,
       std::nullopt},
      {"the trigger key with other modifiers is eaten", TapEvent::key(49, kCommand, false), true,
       std::nullopt},
      {"escape closes whatever is held", TapEvent::key(53, kCommand, false), true, KeyInput::escape()},
      {"delete removes a letter, also repeating", TapEvent::key(51, kNone, true), true,
       KeyInput::backspace()},
      {"a held letter does not repeat", TapEvent::key(1, kNone, true), true, std::nullopt},
      {"a command chord never types", TapEvent::key(1, kCommand, false), true, std::nullopt},
      {"a letter outside the alphabet is eaten and told", TapEvent::key(7, kNone, false), true, std::nullopt,
       true},
      {"held, it is told once", TapEvent::key(7, kNone, true), true, std::nullopt},
      {"with a command modifier it is not told", TapEvent::key(7, kCommand, false), true, std::nullopt},
      {"a key the layout cannot type is eaten", TapEvent::key(122, kNone, false), true, std::nullopt},
      {"anything else passes", TapEvent::other(), false, std::nullopt},
  };
  ASSERT_TRUE(capture.setActive(true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one active capture and its recorders, so leftovers of the previous row would
    // be counted against this one.
    keys.clear();
    unused = 0;
    EXPECT_EQ(grab.send(c.event), c.swallowed);
    // Comparing the whole list also catches a key reported twice, or one reported where the row
    // expects none.
    EXPECT_EQ(keys, c.input ? std::vector<KeyInput>{*c.input} : std::vector<KeyInput>{});
    EXPECT_EQ(unused, c.unused ? 1 : 0);
  }
}

// Switched on and off again rather than never on, so that the grab has been created by the time
// the keys arrive. Even escape, which closes when active, passes here.
TEST_F(KeyCaptureTest, KeyWhileInactivePassesUntouched) {
  ASSERT_TRUE(capture.setActive(true));
  ASSERT_TRUE(capture.setActive(false));
  EXPECT_EQ(grab.send(TapEvent::key(1, kNone, false)), false);
  EXPECT_EQ(grab.send(TapEvent::key(53, kNone, false)), false);
  EXPECT_TRUE(keys.empty());
}

// The trigger is replaced while the capture is active, with no new setActive call. Control with
// key 40 passes from then on, and the former chord is eaten like other unusable chords, typing
// nothing.
TEST_F(KeyCaptureTest, ChangedTriggerIsLetThroughInsteadOfTheOldOne) {
  ASSERT_TRUE(capture.setActive(true));
  capture.trigger = HotKey{40, Modifiers::control()};
  EXPECT_EQ(grab.send(TapEvent::key(40, Modifiers::control(), false)), false);
  EXPECT_EQ(grab.send(TapEvent::key(49, kCommandShift, false)), true);
  EXPECT_TRUE(keys.empty());
}

// A click goes through in both states; the count stays at 1 after switching off because an
// inactive capture does not report it.
TEST_F(KeyCaptureTest, MouseDownIsReportedWhileActiveAndNeverTaken) {
  ASSERT_TRUE(capture.setActive(true));
  EXPECT_EQ(grab.send(TapEvent::mouseDown()), false);
  EXPECT_EQ(mouseDowns, 1);
  ASSERT_TRUE(capture.setActive(false));
  EXPECT_EQ(grab.send(TapEvent::mouseDown()), false);
  EXPECT_EQ(mouseDowns, 1);
}

TEST_F(KeyCaptureTest, LostCaptureIsTakenBackOnceElseReported) {
  struct Case {
    std::string_view name;
    bool regrab;
    bool activeAfter;
    int losses;
  };
  const Case cases[] = {
      {"taken back", true, true, 0},
      {"cannot be taken back", false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeyboardGrab fresh;
    KeyCapture subject(HotKey::commandShiftSpace(), Alphabet::standard(), layout, fresh);
    int lost = 0;
    subject.onLost = [&] { ++lost; };
    ASSERT_TRUE(subject.setActive(true));
    // Set after switching on, so this answer goes to the attempt to take the keyboard back and not
    // to the first enable.
    fresh.enableResults = {c.regrab};
    EXPECT_EQ(fresh.send(TapEvent::tapDisabled()), false);
    EXPECT_EQ(subject.isActive(), c.activeAfter);
    EXPECT_EQ(lost, c.losses);
    // One retry in both rows, with the existing grab: a failed one is not repeated but ends in a
    // single onLost.
    EXPECT_EQ(fresh.calls, (std::vector<std::string>{"create", "enable", "enable"}));
  }
}

// After switching off, a loss must not take the keyboard back: the log ends with disable and has
// no second enable.
TEST_F(KeyCaptureTest, LossWhileInactiveIsIgnored) {
  ASSERT_TRUE(capture.setActive(true));
  ASSERT_TRUE(capture.setActive(false));
  EXPECT_EQ(grab.send(TapEvent::tapDisabled()), false);
  EXPECT_EQ(losses, 0);
  EXPECT_EQ(grab.calls, (std::vector<std::string>{"create", "enable", "disable"}));
}

// The grab outlives the capture that was still active at its destruction. A live one would swallow
// key 1, so the false answer shows the event no longer reaches it.
TEST_F(KeyCaptureTest, EventsAfterTheCaptureIsGonePass) {
  FakeKeyboardGrab outliving;
  {
    KeyCapture subject(HotKey::commandShiftSpace(), Alphabet::standard(), layout, outliving);
    ASSERT_TRUE(subject.setActive(true));
  }
  EXPECT_EQ(outliving.send(TapEvent::key(1, kNone, false)), false);
}

}  // namespace
}  // namespace glintkey
