/*
 * Drives a real `HintController` through `SessionAutomation`, with doubles for the scanner,
 * keyboard grab, actions, bell and threads. Nothing moves by itself: a trigger starts a scan job,
 * the test runs that job, then runs what it posted to the main thread, and only then do labels
 * show. Performing an action likewise waits until the test hands in a report. What happened is
 * read from the snapshot and from what the doubles recorded. The later tests cover the chord
 * setting, the plain reads, and the time before a controller exists.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/SettingsStore.h"
#include "app/shell/SessionAutomation.h"
#include "tests/support/FakeDefaults.h"
#include "tests/support/ResultChecks.h"
#include "tests/support/SessionDoubles.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;

const Display kMain{DisplayID(1), GlobalRect{0, 0, 1920, 1080}};

/// A scan that found `count` elements in one row of window 7 of process 42.
ScanReport reportWith(int count) {
  ScanReport report;
  // Elements are 40 wide and start 50 apart, so three of them lie at x = 100, 150 and 200 without
  // touching. The index goes into the element reference, where it is later read as `slot` to tell
  // which element an action was aimed at.
  for (int i = 0; i < count; ++i) {
    report.candidates.push_back({ElementRef{nullptr, i}, PID(42), Surface::window(WindowID(7)),
                                 GlobalRect(100.0 + 50 * i, 200, 40, 20)});
  }
  // The statistics are set by hand rather than counted by a scan; the snapshot's `lastScan` is
  // expected to carry them through.
  report.stats.candidates = count;
  report.stats.apps = {AppScanStats{.pid = PID(42), .nodesRead = 5}};
  report.stats.duration = 12ms;
  return report;
}

// The doubles are a base class, so they are built before the members below and destroyed after
// them, which lets the controller refer to them for its whole life.
class SessionAutomationTest : public ::testing::Test, protected SessionDoubles {
 protected:
  // Also called by tests in the middle of a loop to get a fresh controller in its first state. The
  // doubles are not renewed by it and keep what they have recorded.
  void SetUp() override {
    desktop.screens = {kMain};
    controller = HintController::create(HintConfig::standard(), services());
  }

  // The callbacks look their values up when called. This lets `automation` be built while
  // `controller` is still null, and lets it follow a controller that is replaced or reset later.
  // `gate` and `defaults` are shared with the tests, whose changes to them show in later calls.
  SessionAutomation automation{SessionAutomation::Services{
      .controller = [this] { return controller.get(); },
      .gate = gate,
      .defaults = defaults,
      .overlayPanels = [this] { return panels; },
      .appWindow = [this] { return window; },
      .openWindow = [this] { ++windowsOpened; },
  }};

  void press(AutomationInput input) { automation.press(input); }
  /// A trigger through the automation, and the scan finding `count` elements.
  void openLabels(int count) {
    // The report has to be queued before the job runs, because the job is what takes it.
    scanner->reports.push_back(reportWith(count));
    press(AutomationInput::trigger());
    // Runs the newest job. Jobs from earlier rows of a table stay in `started`, so a fixed index
    // would pick an old one.
    jobs.run(jobs.started.size() - 1);
    mainThread.runPending();
    // A failing ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(automation.snapshot().phase, "showing");
  }
  std::string labelAt(std::size_t index) { return automation.snapshot().hints.at(index).label; }

  FakeDefaults defaults;
  std::vector<GlobalRect> panels;
  std::optional<GlobalRect> window;
  int windowsOpened = 0;
  std::shared_ptr<HintController> controller;
};

TEST_F(SessionAutomationTest, AWholeSessionDrivenByItsInputs) {
  scanner->reports.push_back(reportWith(3));
  // The phase stays at "scanning" until the job has run and its result has been delivered on the
  // main thread.
  press(AutomationInput::trigger());
  EXPECT_EQ(automation.snapshot().phase, "scanning");
  EXPECT_TRUE(grab.grabbed) << "the keyboard is captured as for the chord";
  jobs.run(0);
  mainThread.runPending();

  SessionSnapshot shown = automation.snapshot();
  EXPECT_EQ(shown.phase, "showing");
  ASSERT_EQ(shown.hints.size(), 3u);
  // The label is copied from the result itself, so this pins the process, surface and frame
  // without fixing which letters the element gets.
  EXPECT_EQ(shown.hints[0], (HintDump{shown.hints[0].label, 42, "window", RectDump{100, 200, 40, 20}}));
  ASSERT_TRUE(shown.lastScan);
  EXPECT_EQ(shown.lastScan->candidates, 3);
  EXPECT_EQ(shown.lastScan->nodesRead, 5);

  // An upper-case letter types as with Shift held; one outside the alphabet
  // is eaten; the rest of the text after the label completes goes nowhere.
  const std::string label = shown.hints[2].label;
  // For a label "d" the text would be "xDd": a letter to be eaten, the label in upper case, and a
  // surplus copy of it. The cast to `unsigned char` is needed because `toupper` is undefined for
  // negative values.
  std::string text = "x";
  for (char c : label) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  text += label;
  press(AutomationInput::letters(text));
  EXPECT_EQ(automation.snapshot().phase, "performing");
  // One target although the label was typed twice: the second copy comes after the session has
  // moved on to performing. Slot 2 is the third element, whose label was typed.
  EXPECT_EQ(actions.targets.size(), 1u);
  EXPECT_EQ(actions.targets.at(0).slot, 2);
  EXPECT_EQ(bell.beeps, 0) << "the eaten letter does not count as a miss";

  // The report is ready-made, so the point (120, 210) comes from here and not from the chosen
  // element, whose centre would be (220, 210). What is tested is how the report is turned into the
  // text of `lastPerform`.
  actions.finish(PerformReport{.pid = PID(42),
                               .surface = Surface::window(WindowID(7)),
                               .plan = {.raiseWindow = true, .act = ActionPlan::Act::press({120, 210})},
                               .act = PerformReport::Act::pressed(0),
                               .frontmostAfter = true});
  mainThread.runPending();
  const SessionSnapshot done = automation.snapshot();
  EXPECT_EQ(done.phase, "idle");
  EXPECT_TRUE(done.hints.empty());
  // `frontmostBefore` was not set in the report, so it must come out as absent and not as `false`.
  EXPECT_EQ(done.lastPerform, (PerformDump{42, "window", "raise, press, else click at (120, 210)",
                                           "pressed(0)", std::nullopt, true}));
}

TEST_F(SessionAutomationTest, InputsWhileLabelsShowActAsTheirKeys) {
  struct Case {
    std::string_view name;
    std::vector<AutomationInput> inputs;
    std::string phase;
    std::string typed;
  };
  // Differs from the standard trigger, so it must be swallowed without closing the labels.
  const HotKey otherChord{40, Modifiers::of({Modifiers::control(), Modifiers::option()})};
  const Case cases[] = {
      {"Escape closes", {AutomationInput::escape()}, "idle", ""},
      {"a click closes", {AutomationInput::click(5, 5)}, "idle", ""},
      {"the trigger again closes", {AutomationInput::trigger()}, "idle", ""},
      {"the trigger's chord closes", {AutomationInput::chord(HotKey::commandShiftSpace())}, "idle", ""},
      {"another chord is eaten", {AutomationInput::chord(otherChord)}, "showing", ""},
      {"a letter narrows", {AutomationInput::letters("s")}, "showing", "s"},
      {"Backspace takes it back",
       {AutomationInput::letters("s"), AutomationInput::backspace()},
       "showing",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some rows end with labels still showing, so the next one needs a new controller; otherwise
    // its trigger would close the old session instead of opening one.
    SetUp();
    // Labels of two letters, so that one letter never completes a label.
    openLabels(40);
    for (const AutomationInput& input : c.inputs) press(input);
    const SessionSnapshot after = automation.snapshot();
    EXPECT_EQ(after.phase, c.phase);
    EXPECT_EQ(after.typed, c.typed);
    // Neither closing nor narrowing may aim an action at an element.
    EXPECT_TRUE(actions.targets.empty());
  }
}

// With no session open these inputs must leave no trace: no scan job, no call to the keyboard
// grab, no beep.
TEST_F(SessionAutomationTest, KeysWhileNothingIsCapturedReachNoSession) {
  for (const AutomationInput& input :
       {AutomationInput::escape(), AutomationInput::backspace(), AutomationInput::letters("sa"),
        AutomationInput::click(1, 1), AutomationInput::chord(40, 9)}) {
    press(input);
  }
  EXPECT_EQ(automation.snapshot().phase, "idle");
  EXPECT_TRUE(jobs.started.empty());
  EXPECT_TRUE(grab.calls.empty());
  EXPECT_EQ(bell.beeps, 0);
}

TEST_F(SessionAutomationTest, ConfigureTakesOnlyWhatTheRecorderTakes) {
  struct Case {
    std::string_view name;
    HotKey chord;
    // Empty for a chord that is taken, otherwise the exact message.
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"shift alone", {40, Modifiers::shift()}, "Hold Ctrl, Alt or Super with the key."},
      {"Escape", {53, Modifiers::control()}, "Escape and Delete can't be the shortcut. Labels use them."},
      {"beyond the key range",
       {128, Modifiers::control()},
       "That key can't be the shortcut. Pick another one."},
      {"Super+Ctrl+K", {40, Modifiers::of({Modifiers::command(), Modifiers::control()})}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so `automation` goes on using the same object, now without the writes of
    // the row before. `SetUp` then puts the controller back to the standard trigger.
    defaults = {};
    SetUp();
    EXPECT_EQ(errorOf(automation.configure(c.chord)), c.error);
    // A refused chord must change nothing: the stored settings and the running controller both
    // still give the standard trigger. An accepted one must reach both.
    const HotKey expected = c.error ? HotKey::commandShiftSpace() : c.chord;
    EXPECT_EQ(SettingsStore::load(defaults).trigger, expected);
    // Something is written exactly when the chord is accepted.
    EXPECT_EQ(defaults.writes.empty(), c.error.has_value());
    EXPECT_EQ(automation.snapshot().trigger, TriggerDump::from(expected));
    EXPECT_TRUE(automation.snapshot().triggerRegistered);
  }
}

TEST_F(SessionAutomationTest, AChordThatCannotBeSavedIsTheReplysError) {
  // It still serves until the program ends, as one recorded in the
  // settings window does; the reply tells it will not survive a restart.
  defaults.writeError = "cannot create a temporary file in /ro/glintkey: Permission denied";
  const HotKey chord{40, Modifiers::of({Modifiers::command(), Modifiers::control()})};
  // The store's own message is wrapped: a fixed beginning, the text of `writeError`, and a closing
  // full stop.
  EXPECT_EQ(errorOf(automation.configure(chord)),
            "Settings couldn't be saved: cannot create a temporary file in /ro/glintkey: Permission denied.");
  EXPECT_EQ(automation.snapshot().trigger, TriggerDump::from(chord));
}

TEST_F(SessionAutomationTest, TheSnapshotReadsTheGateThePanelsAndTheWindow) {
  gate.trusted = false;
  panels = {GlobalRect(0, 0, 1920, 1080)};
  window = GlobalRect(480, 145, 960, 836);
  // The three values were changed after `automation` was built, so they show up only if they are
  // read at the time of the snapshot.
  const SessionSnapshot s = automation.snapshot();
  EXPECT_FALSE(s.accessibilityTrusted);
  EXPECT_EQ(s.overlayPanels, (std::vector{RectDump{0, 0, 1920, 1080}}));
  EXPECT_EQ(s.appWindow, (RectDump{480, 145, 960, 836}));
  EXPECT_EQ(s.trigger, TriggerDump::from(HotKey::commandShiftSpace()));
  EXPECT_FALSE(s.lastScan) << "no scan yet";

  automation.openWindow();
  EXPECT_EQ(windowsOpened, 1);
}

TEST_F(SessionAutomationTest, BeforeLaunchNothingIsDriven) {
  // The callback now returns null, as it would before the controller is created. A press is
  // dropped, `configure` answers with an error and saves nothing, and the snapshot still works and
  // reports "starting".
  controller.reset();
  press(AutomationInput::trigger());
  EXPECT_EQ(errorOf(automation.configure({40, Modifiers::control()})), "Glintkey is still starting.");
  EXPECT_EQ(automation.snapshot().phase, "starting");
  EXPECT_TRUE(jobs.started.empty());
  EXPECT_TRUE(defaults.writes.empty());
}

}  // namespace
}  // namespace glintkey
