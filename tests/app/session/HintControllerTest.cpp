/*
 * Drives a HintController against fakes that hold work back, so each test decides when a scan runs
 * and when its result lands. A press of the chord turns the key grab on and puts a scan in `jobs`;
 * running that job queues its result on `mainThread`, and draining that queue brings the labels to
 * `overlay`. Keys sent through `grab` then pick a label, the action waits in `actions`, and its
 * report comes back through the same main-thread queue. The last two tests stand apart: one checks
 * wheel arithmetic, the other runs ThreadJobs on a real thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/session/HintController.h"
#include "tests/support/SessionDoubles.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kEscape = 53;
// Its corner is the global origin, which makes it the primary display; its height is the 1080 that
// drawing reports as `primaryHeight`.
const Display kMain{DisplayID(1), GlobalRect{0, 0, 1920, 1080}};
// The hot key fake records this chord as "grab 40/12": the key code, then the modifier bits. The
// standard trigger reads "grab 49/3".
const HotKey kOtherChord{40, Modifiers::of({Modifiers::control(), Modifiers::option()})};

// Only the slot tells one element from another here, so tests compare slots to see which candidate
// was acted on.
Candidate<ElementRef> candidate(int slot, GlobalRect frame) {
  return {ElementRef{nullptr, slot}, PID(42), Surface::window(WindowID(7)), frame};
}

/// A scan that found `count` elements in one row, read from two applications.
ScanReport reportWith(int count) {
  ScanReport report;
  // Elements are 40 wide and start 50 apart, at x 100, 150, 200, so neighbours leave a gap of 10
  // and never overlap.
  for (int i = 0; i < count; ++i) report.candidates.push_back(candidate(i, {100.0 + 50 * i, 200, 40, 20}));
  report.stats.candidates = count;
  // The log line is built from these stats, not from the candidates: two entries give "2 apps",
  // and 5 + 7 gives "12 nodes" whatever `count` is. Process 43 adds to the totals although no
  // candidate belongs to it.
  report.stats.apps = {AppScanStats{.pid = PID(42), .nodesRead = 5},
                       AppScanStats{.pid = PID(43), .nodesRead = 7}};
  report.stats.duration = 12ms;
  return report;
}

// The doubles are a base class and the controller is the last member, so the controller is
// destroyed first and the fakes it uses outlive it.
class HintControllerTest : public ::testing::Test, protected SessionDoubles {
 protected:
  void SetUp() override {
    desktop.screens = {kMain};
    // Notes how far the scanner had got before answering, which lets a test check the order of the
    // two. The frontmost process is numbered by the read, so the first read yields PID(1) and a
    // test can tell which answer a scan was given.
    runningApps = [this] {
      startedAheadOnReads.push_back(scanner->startedAhead);
      return RunningApps{.frontmost = PID(++runningAppsReads)};
    };
    controller = HintController::create(HintConfig::standard(), services());
    // Set after creation, so the registration made inside `create` is not counted as applied
    // settings.
    controller->onSettingsApplied = [this] { ++settingsApplied; };
    controller->onNeedsAccessibility = [this] { ++needsAccessibility; };
  }

  /// Starts over with fresh doubles and a new controller, for table rows.
  void reset() {
    // The controller goes first, then whatever it had queued is drained while it is gone. In the
    // other order, leftovers of one table row could write into the fresh fakes of the next. The
    // keyboard table in `characters` is not restored here.
    controller.reset();
    mainThread.runPending();
    hotKeys = {};
    grab = {};
    overlay = {};
    notice = {};
    scanner = std::make_shared<FakeScanService>();
    desktop = {};
    gate = {};
    bell = {};
    log = {};
    jobs = {};
    actions = {};
    clipboard = {};
    // Zeroed before SetUp so that process numbering starts again at 1 for each row.
    runningAppsReads = settingsApplied = needsAccessibility = 0;
    startedAheadOnReads.clear();
    SetUp();
  }

  /// Runs the `index`-th scan job and delivers its result on the main thread.
  void finishScan(std::size_t index) {
    // Only queues the result; the session is untouched until the drain below. `index` counts all
    // scans started since the last reset, so a second session's scan is 1.
    jobs.run(index);
    mainThread.runPending();
  }
  void press(uint16_t keyCode) { grab.send(TapEvent::key(keyCode, Modifiers{}, false)); }
  void type(std::string_view letters) {
    for (char letter : letters) {
      // Looks up the key by the character it types, so typing follows the layout in the table. A
      // letter missing from the table presses nothing, and one found on two keys would press both.
      for (const auto& [code, c] : characters.table) {
        if (c == static_cast<char32_t>(letter)) press(code);
      }
    }
  }
  /// Opens labels over `count` candidates through the trigger chord.
  void openLabels(int count) {
    scanner->reports.push_back(reportWith(count));
    hotKeys.press();
    // Takes the newest job, so labels can be opened several times in one test.
    finishScan(jobs.started.size() - 1);
    // A failed ASSERT leaves this helper only; the calling test carries on with its next line.
    ASSERT_NE(controller->machine().phase().board(), nullptr);
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& entry : log.entries) out.push_back(entry.message);
    return out;
  }

  // Doubles as the process id of the next frontmost application.
  int runningAppsReads = 0;
  /// How many scans had been started ahead by each read of the running
  /// applications.
  std::vector<int> startedAheadOnReads;
  int settingsApplied = 0;
  int needsAccessibility = 0;
  std::shared_ptr<HintController> controller;
};

TEST_F(HintControllerTest, CreationRegistersTheTriggerOnce) {
  EXPECT_EQ(hotKeys.calls, (std::vector<std::string>{"install", "grab 49/3"}));
  EXPECT_EQ(controller->triggerRegistration(), HotKeyRegistration::registered());
  EXPECT_TRUE(controller->machine().phase().isIdle());
}

TEST_F(HintControllerTest, BadgesAreSizedByTheOverlayAndKeptApart) {
  // Two elements at one spot, too small to hold a 30 x 18 badge beside
  // their middle: both badges sit beside their leading edge, the second
  // moved off the first one's by the size the overlay draws it at.
  ScanReport report;
  // Same frame, different slots: the overlap has to be resolved by moving a badge, not by dropping
  // a candidate.
  report.candidates = {candidate(0, {100, 200, 40, 40}), candidate(1, {100, 200, 40, 40})};
  scanner->reports.push_back(report);
  overlay.size = {30, 18};
  hotKeys.press();
  jobs.run(0);
  mainThread.runPending();
  ASSERT_EQ(overlay.shown.size(), 1u);
  ASSERT_EQ(overlay.shown[0].badges.size(), 1u);
  const std::vector<Badge>& badges = overlay.shown[0].badges[0].badges;
  ASSERT_EQ(badges.size(), 2u);
  // The leading edge at 100 less the badge width of 30 gives x 70 for both. The second is pushed
  // down by the badge height, from y 200 to 218.
  EXPECT_EQ(badges[0].origin, (LocalPoint{70, 200}));
  EXPECT_EQ(badges[1].origin, (LocalPoint{70, 218}));
}

TEST_F(HintControllerTest, ASessionFromChordToAction) {
  scanner->reports.push_back(reportWith(2));
  hotKeys.press();
  // The keys are captured as soon as the chord is pressed, before any scan result exists.
  EXPECT_EQ(grab.calls, (std::vector<std::string>{"create", "enable"}));
  ASSERT_EQ(jobs.started.size(), 1u);
  EXPECT_EQ(runningAppsReads, 1) << "the running applications are read when the scan starts";
  EXPECT_EQ(startedAheadOnReads, std::vector<int>{1}) << "the scan starts before they are asked";
  EXPECT_TRUE(scanner->asked.empty()) << "the scan itself runs in the job";

  jobs.run(0);
  EXPECT_TRUE(overlay.shown.empty()) << "nothing reaches the session before the main thread runs the result";
  mainThread.runPending();
  EXPECT_EQ(scanner->asked, (std::vector<RunningApps>{RunningApps{.frontmost = PID(1)}}));
  EXPECT_EQ(
      log.entries,
      (std::vector<FakeLog::Entry>{{LogLevel::info, "scan 1: 2 hints from 2 apps, 12 nodes, 12.0 ms"}}));
  EXPECT_EQ(controller->lastScanStats(), reportWith(2).stats);
  ASSERT_EQ(overlay.shown.size(), 1u);
  EXPECT_EQ(overlay.shown[0].primaryHeight, 1080);
  ASSERT_EQ(overlay.shown[0].badges.size(), 1u);
  EXPECT_EQ(overlay.shown[0].badges[0].badges.size(), 2u);

  // Copied, because choosing a label below ends the phase that owns the board.
  const Board<ElementRef> board = *controller->machine().phase().board();
  const std::string taken = "sadfjkl";
  // Finds a letter that starts no label. Two hints use at most two first letters, so at least five
  // of these seven are left over.
  const auto unused = std::ranges::find_if(taken, [&](char c) {
    return std::ranges::none_of(board.hints, [&](auto& h) { return h.label[0] == c; });
  });
  ASSERT_NE(unused, taken.end());
  type(std::string(1, *unused));
  EXPECT_EQ(bell.beeps, 1) << "a letter that matches no label beeps";
  EXPECT_EQ(log.entries.back(), (FakeLog::Entry{LogLevel::defaultLevel, "alert noMatch"}));

  // The wrong letter before did not end the session: the whole label still works after it.
  type(board.hints[1].label);
  EXPECT_TRUE(overlay.shown.back().badges.empty());
  EXPECT_EQ(grab.calls.back(), "disable");
  EXPECT_EQ(actions.targets, (std::vector<ElementRef>{board.hints[1].candidate.target}));

  // The point is the middle of the second element: 150 + 40 / 2 = 170 and 200 + 20 / 2 = 210. The
  // test writes the report itself, so this checks how it is stored and logged, not how the plan is
  // made.
  const PerformReport report{.pid = PID(42),
                             .surface = Surface::window(WindowID(7)),
                             .plan = {.raiseWindow = true, .act = ActionPlan::Act::press({170, 210})},
                             .act = PerformReport::Act::pressFailedThenClicked(-25206)};
  actions.finish(report);
  EXPECT_FALSE(controller->lastPerform()) << "the report is taken on the main thread";
  mainThread.runPending();
  EXPECT_EQ(controller->lastPerform(), report);
  EXPECT_EQ(log.entries.back(),
            (FakeLog::Entry{
                LogLevel::info,
                "perform pid 42: raise, press, else click at (170, 210), pressFailedThenClicked(-25206)"}));
  EXPECT_TRUE(controller->machine().phase().isIdle());
}

TEST_F(HintControllerTest, AnActionThatDidNothingOnlyBeeps) {
  // The application had gone, or the pointer could not send the action.
  struct Case {
    PerformReport::Act act;
    std::string_view logged;
  };
  const Case cases[] = {
      {PerformReport::Act::applicationGone(), ", applicationGone"},
      {PerformReport::Act::notSent(HintAction::rightClick), ", pointed(right, not sent)"},
  };
  // The rows share one controller without a reset, so each takes the newest job, compares beeps
  // with a count taken just before, and clears the targets at its end.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.logged));
    scanner->reports.push_back(reportWith(2));
    hotKeys.press();
    jobs.run(jobs.started.size() - 1);
    mainThread.runPending();
    const Board<ElementRef> board = *controller->machine().phase().board();
    type(board.hints[0].label);
    ASSERT_EQ(actions.targets.size(), 1u);
    const int before = bell.beeps;
    actions.finish(PerformReport{.pid = PID(42), .act = c.act});
    mainThread.runPending();
    EXPECT_EQ(bell.beeps, before + 1);
    // Compares the tail only, since the line begins with the process and the plan, which do not
    // matter here.
    EXPECT_TRUE(log.entries.back().message.ends_with(c.logged)) << log.entries.back().message;
    EXPECT_TRUE(controller->machine().phase().isIdle());
    actions.targets.clear();
  }
}

TEST_F(HintControllerTest, AlertsOfARefusedTriggerAndAnEmptyScan) {
  struct Case {
    // The defaults describe a trigger that is accepted and finds something; each row names just
    // what differs.
    std::string_view name;
    bool trusted = true;
    bool secureInput = false;
    bool scanFindsNothing = false;
    std::string logged;
    int beeps = 0;
    std::vector<std::string> notices;
    int needsAccessibility = 0;
  };
  // The first row has both obstacles at once. The missing permission wins: one call to open the
  // settings and no beep, although secure input alone would beep and show a notice.
  const Case cases[] = {
      {.name = "no permission opens the settings window, silently",
       .trusted = false,
       .secureInput = true,
       .logged = "alert needsAccessibility",
       .needsAccessibility = 1},
      {.name = "secure input beeps and tells why",
       .secureInput = true,
       .logged = "alert secureInputActive",
       .beeps = 1,
       .notices = {"Labels can't open while another program holds the keyboard, such as a password prompt."}},
      {.name = "an empty scan beeps and says so",
       .scanFindsNothing = true,
       .logged = "alert noHints",
       .beeps = 1,
       .notices = {"Nothing to click here."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    gate.trusted = c.trusted;
    gate.secureInput = c.secureInput;

    controller->trigger();
    // No report was queued, so the fake scan comes back without candidates. The alert can appear
    // only after the result is delivered, whereas a refusal shows at once.
    if (c.scanFindsNothing) finishScan(0);

    EXPECT_EQ(log.entries.back(), (FakeLog::Entry{LogLevel::defaultLevel, c.logged}));
    EXPECT_EQ(bell.beeps, c.beeps);
    EXPECT_EQ(notice.messages, c.notices);
    EXPECT_EQ(needsAccessibility, c.needsAccessibility);
    EXPECT_TRUE(controller->machine().phase().isIdle());
    if (!c.scanFindsNothing) {
      EXPECT_TRUE(jobs.started.empty()) << "a refused trigger starts no scan";
      EXPECT_TRUE(grab.calls.empty()) << "and leaves the keyboard alone";
    }
  }
}

TEST_F(HintControllerTest, TheChordWhileLabelsShowClosesThem) {
  openLabels(2);
  hotKeys.press();
  EXPECT_TRUE(overlay.shown.back().badges.empty());
  EXPECT_EQ(grab.calls.back(), "disable");
  EXPECT_TRUE(controller->machine().phase().isIdle());
  // The one scan is the one that opened the labels; the closing press started no other.
  EXPECT_EQ(jobs.started.size(), 1u);
}

TEST_F(HintControllerTest, ASecondPressCancelsTheScanAndItsLateResultIsDropped) {
  // Two reports, because the cancelled scan still runs and uses up the first.
  scanner->reports = {reportWith(2), reportWith(3)};
  hotKeys.press();
  hotKeys.press();
  ASSERT_EQ(jobs.started.size(), 1u);
  // Cancelling only requests a stop. The job stays in the list, and its result arrives later like
  // any other.
  EXPECT_TRUE(jobs.started[0].stop.stop_requested());
  EXPECT_EQ(grab.calls, (std::vector<std::string>{"create", "enable", "disable"}));
  EXPECT_TRUE(controller->machine().phase().isIdle());

  finishScan(0);
  EXPECT_EQ(scanner->stoppedOnEntry, std::vector<bool>{true});
  EXPECT_EQ(messages(), (std::vector<std::string>{"scan 1: 2 hints from 2 apps, 12 nodes, 12.0 ms"}))
      << "a stale scan is still logged";
  EXPECT_TRUE(overlay.shown.empty());
  EXPECT_FALSE(controller->lastScanStats());
  EXPECT_TRUE(controller->machine().phase().isIdle());

  hotKeys.press();
  ASSERT_EQ(jobs.started.size(), 2u);
  // Each scan has a stop of its own, so cancelling the first does not reach the second.
  EXPECT_FALSE(jobs.started[1].stop.stop_requested());
  finishScan(1);
  EXPECT_EQ(messages().back(), "scan 2: 3 hints from 2 apps, 12 nodes, 12.0 ms");
  EXPECT_EQ(controller->lastScanStats(), reportWith(3).stats);
  EXPECT_TRUE(overlay.isShowingLabels());
}

TEST_F(HintControllerTest, ACaptureThatCannotStartEndsTheSessionInTheSameDrain) {
  // Makes the first attempt to turn the capture on fail.
  grab.enableResults = {false};
  scanner->reports.push_back(reportWith(2));
  hotKeys.press();
  ASSERT_EQ(jobs.started.size(), 1u) << "the scan starts before the queued loss is handled";
  EXPECT_TRUE(jobs.started[0].stop.stop_requested());
  // No "disable" follows, as the capture never came on.
  EXPECT_EQ(grab.calls, (std::vector<std::string>{"create", "enable"}));
  EXPECT_EQ(bell.beeps, 1);
  EXPECT_EQ(messages(), (std::vector<std::string>{"alert keyCaptureLost"}));
  EXPECT_TRUE(controller->machine().phase().isIdle());

  finishScan(0);
  EXPECT_TRUE(overlay.shown.empty());
}

TEST_F(HintControllerTest, SettingsChangedDuringASessionApplyInTheDrainThatEndsIt) {
  struct Case {
    std::string_view name;
    std::map<uint16_t, int32_t> failingKeys;
    HotKeyRegistration registration;
  };
  // In the second row the new chord's key code, 40, is refused. The setting is kept all the same,
  // and the failure is readable from `triggerRegistration`.
  const Case cases[] = {
      {.name = "the new chord registers", .registration = HotKeyRegistration::registered()},
      {.name = "the new chord is taken: still stored",
       .failingKeys = {{40, HotKeyStatus::alreadyTaken}},
       .registration = HotKeyRegistration::failed(-9878)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // Set after the reset, which clears it and registers the standard trigger; only the later
    // change of chord meets the failure.
    hotKeys.failingKeys = c.failingKeys;
    bool sawSessionEnded = false;
    // Replaces the counter from SetUp, so it has to count as well. It looks at the state from
    // inside the callback, since a check after the key press could not tell whether the settings
    // were applied before or after the session closed.
    controller->onSettingsApplied = [&] {
      ++settingsApplied;
      sawSessionEnded = controller->machine().phase().isIdle() && !overlay.isShowingLabels() && !grab.grabbed;
    };
    openLabels(2);
    const std::vector<std::string> hotKeyCalls = hotKeys.calls;

    controller->send(HintController::SessionEvent::configure(UserSettings{kOtherChord}));
    // Nothing moves while labels show: no hot key call, no callback, the old chord still in the
    // config.
    EXPECT_EQ(hotKeys.calls, hotKeyCalls);
    EXPECT_EQ(settingsApplied, 0);
    EXPECT_EQ(controller->config().trigger, HotKey::commandShiftSpace());

    press(kEscape);
    EXPECT_EQ(settingsApplied, 1);
    EXPECT_TRUE(sawSessionEnded);
    EXPECT_EQ(controller->triggerRegistration(), c.registration);
    EXPECT_EQ(controller->config().trigger, kOtherChord);
    EXPECT_EQ(controller->keys().trigger, kOtherChord);
    EXPECT_EQ(std::ranges::count(hotKeys.calls, "install"), 1) << "one handler for the process";
    // The old chord is released before the new one is grabbed, even when the new one is then
    // refused.
    EXPECT_EQ(std::vector<std::string>(hotKeys.calls.end() - 2, hotKeys.calls.end()),
              (std::vector<std::string>{"ungrab", "grab 40/12"}));
  }
}

TEST_F(HintControllerTest, DrawingWithoutAPrimaryDisplay) {
  struct Case {
    std::string_view name;
    std::vector<Display> screens;
    bool anyBadges;
  };
  // The second display spans x -100 to 1820, so it holds the elements at 100 and 150 and gets
  // badges. Its corner is not at the origin, so it is not primary and the height stays 0.
  const Case cases[] = {
      {.name = "no displays: no badges, height 0", .screens = {}, .anyBadges = false},
      {.name = "no display at the origin: height 0",
       .screens = {Display{DisplayID(2), GlobalRect{-100, 0, 1920, 1080}}},
       .anyBadges = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    desktop.screens = c.screens;
    openLabels(2);
    ASSERT_EQ(overlay.shown.size(), 1u);
    EXPECT_EQ(overlay.shown[0].primaryHeight, 0);
    EXPECT_EQ(overlay.isShowingLabels(), c.anyBadges);
    // The displays are asked for once for the whole opening.
    EXPECT_EQ(desktop.asked, std::vector<std::string>{"displays"});
  }
}

TEST_F(HintControllerTest, JobsNeitherKeepTheControllerNorReachAGoneOne) {
  openLabels(2);
  type(controller->machine().phase().board()->hints[0].label);
  scanner->reports.push_back(reportWith(2));
  ASSERT_EQ(actions.waiting.size(), 1u);
  std::weak_ptr<HintController> weak = controller;
  controller.reset();
  // The action is still waiting here, so its callback cannot be holding a strong reference.
  EXPECT_TRUE(weak.expired());

  // Emptied so that a line found afterwards could only come from the late report.
  log.entries.clear();
  actions.finish(PerformReport{});
  mainThread.runPending();
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(HintControllerTest, AScanFinishingAfterTheControllerIsGoneIsDropped) {
  hotKeys.press();
  ASSERT_EQ(jobs.started.size(), 1u);
  controller.reset();
  EXPECT_TRUE(jobs.started[0].stop.stop_requested());
  finishScan(0);
  // Unlike a cancelled scan, which is logged while its controller lives, this one leaves no trace.
  EXPECT_TRUE(log.entries.empty());
  EXPECT_TRUE(overlay.shown.empty());
}

/// The key code that types `letter` on the fake US layout.
uint16_t keyOf(const FakeKeyboardCharacters& characters, char letter) {
  for (const auto& [code, c] : characters.table) {
    if (c == static_cast<char32_t>(letter)) return code;
  }
  // Means that no key types the letter. The callers here do not check for it, so they must ask for
  // letters the table has.
  return 0xFFFF;
}

TEST_F(HintControllerTest, TheHeldModifierAndTheSessionsActionReachTheAction) {
  constexpr uint16_t kTab = 48;
  struct Case {
    std::string_view name;
    int tabs;
    Modifiers held;
    HintAction action;
  };
  // Tab steps the action for the whole session, while a held modifier changes it for the label
  // being finished.
  const Case cases[] = {
      {"a plain label presses", 0, {}, HintAction::press},
      {"shift on the last letter right-clicks", 0, Modifiers::shift(), HintAction::rightClick},
      {"alt on the last letter double-clicks", 0, Modifiers::option(), HintAction::doubleClick},
      {"two tabs make it a double click", 2, {}, HintAction::doubleClick},
      {"three tabs a middle click, and the notice says so", 3, {}, HintAction::middleClick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    openLabels(2);
    for (int i = 0; i < c.tabs; ++i) press(kTab);
    // Read after the Tabs and copied, because the key that completes the label ends the phase
    // holding it.
    const std::string label = controller->machine().phase().board()->hints[1].label;
    // Only the last letter carries the modifier. For the one-letter label "a" this part is empty
    // and types nothing, and the line below sends the whole label.
    type(label.substr(0, label.size() - 1));
    grab.send(TapEvent::key(keyOf(characters, label.back()), c.held, false));
    ASSERT_EQ(actions.requests.size(), 1u);
    EXPECT_EQ(actions.requests[0].action, c.action);
    if (c.tabs == 3) {
      EXPECT_EQ(notice.messages.back(), "Middle click");
    }
  }
}

TEST_F(HintControllerTest, ACopyGoesOnTheClipboardAndTheNotice) {
  openLabels(2);
  // Six Tabs from the plain click reach the copy action; 48 is the Tab key.
  for (int i = 0; i < 6; ++i) press(48);
  EXPECT_EQ(notice.messages.back(), "Copy");
  type(controller->machine().phase().board()->hints[0].label);
  ASSERT_EQ(actions.requests.size(), 1u);
  EXPECT_EQ(actions.requests[0].action, HintAction::copy);
  // The plan is left at its defaults, which is why the log line reads "click at (0, 0)".
  PerformReport report{.pid = PID(42), .act = PerformReport::Act::copied()};
  report.copied = "Save As";
  actions.finish(report);
  mainThread.runPending();
  EXPECT_EQ(clipboard.texts, std::vector<std::string>{"Save As"});
  EXPECT_EQ(notice.messages.back(), "Copied \u201cSave As\u201d");
  EXPECT_EQ(log.entries.back().message, "perform pid 42: click at (0, 0), copied");

  // Nothing to copy leaves the clipboard as it was and says so.
  openLabels(2);
  // The Tabs are needed again: the action chosen in one session does not carry over to the next.
  for (int i = 0; i < 6; ++i) press(48);
  type(controller->machine().phase().board()->hints[0].label);
  report.copied = "";
  actions.finish(report);
  mainThread.runPending();
  EXPECT_EQ(clipboard.texts.size(), 1u);
  EXPECT_EQ(notice.messages.back(), kNothingToCopyMessage);
}

TEST_F(HintControllerTest, RepeatScansAgainOnceTheActionIsDone) {
  constexpr uint16_t kReturn = 36;
  openLabels(2);
  press(kReturn);
  EXPECT_EQ(notice.messages.back(), "Click \u00b7 repeat until Esc");
  type(controller->machine().phase().board()->hints[0].label);
  ASSERT_EQ(actions.requests.size(), 1u);
  EXPECT_EQ(actions.requests[0].settle, kRepeatSettle) << "the application gets a moment to show it";
  // The next scan waits for the action's report; starting it now could read the screen before the
  // click has changed it.
  EXPECT_EQ(jobs.started.size(), 1u);
  actions.finish(PerformReport{.pid = PID(42), .act = PerformReport::Act::pressed(0)});
  mainThread.runPending();
  EXPECT_EQ(jobs.started.size(), 2u) << "the screen is read again";
  EXPECT_EQ(grab.calls.back(), "enable");
  // Early enough, although the job has already started: the fake takes its report when the job is
  // run.
  scanner->reports.push_back(reportWith(3));
  finishScan(1);
  ASSERT_NE(controller->machine().phase().board(), nullptr);
  // The mode outlives the round, so it takes Escape to end the session.
  EXPECT_TRUE(controller->machine().mode().repeat);
  press(kEscape);
  EXPECT_TRUE(controller->machine().phase().isIdle());
}

// Keeps the board's order, so a comparison also checks which hint got which letter.
std::vector<std::string> labelsOf(const Board<ElementRef>& board) {
  std::vector<std::string> labels;
  for (const auto& hint : board.hints) labels.push_back(hint.label);
  return labels;
}

TEST_F(HintControllerTest, LettersFollowALayoutSwitchedSinceTheLastSession) {
  openLabels(2);
  EXPECT_EQ(labelsOf(*controller->machine().phase().board()), (std::vector<std::string>{"s", "a"}));
  press(kEscape);
  // The US "a" key now types "q", as on AZERTY.
  const uint16_t aKey = keyOf(characters, 'a');
  const uint16_t qKey = keyOf(characters, 'q');
  characters.table[aKey] = U'q';
  characters.table[qKey] = U'a';
  openLabels(2);
  // The label stays on the same physical key: the one that gave "a" now gives "q".
  EXPECT_EQ(labelsOf(*controller->machine().phase().board()), (std::vector<std::string>{"s", "q"}));
  type("q");
  EXPECT_EQ(actions.requests.size(), 1u) << "the new letter types the label";
}

TEST_F(HintControllerTest, ChosenLettersHoldFromTheNextSessionAndCanGoBackToTheLayouts) {
  openLabels(2);
  // Stored at once but not used by the open board, whose letters must stay those the user is
  // reading.
  controller->chooseLetters(*Alphabet::make("jk"));
  EXPECT_EQ(labelsOf(*controller->machine().phase().board()), (std::vector<std::string>{"s", "a"}))
      << "the labels up keep their letters";
  press(kEscape);
  openLabels(2);
  EXPECT_EQ(labelsOf(*controller->machine().phase().board()), (std::vector<std::string>{"j", "k"}));
  press(kEscape);
  // Without chosen letters the labels come from the keyboard layout again.
  controller->chooseLetters(std::nullopt);
  openLabels(2);
  EXPECT_EQ(labelsOf(*controller->machine().phase().board()), (std::vector<std::string>{"s", "a"}));
}

TEST_F(HintControllerTest, ASearchReadsTheWordsOnceTypesItsTextAndReturnPressesTheMatch) {
  constexpr uint16_t kReturn = 36;
  openLabels(3);
  press(44);  // '/'
  // One request covers the three candidates, and the texts come back in the same order.
  ASSERT_EQ(actions.textsAsked.size(), 1u);
  EXPECT_EQ(actions.textsAsked[0].size(), 3u);
  EXPECT_EQ(notice.messages.back(), "Search \u201c\u2581\u201d \u00b7 type the words to look for");
  actions.finishTexts({"Alpha", "Salad", "Lads"});
  mainThread.runPending();
  // The label letters are text now.
  type("lad");
  // Case is ignored and the text may sit anywhere in a word: "lad" is in "Salad" and "Lads" but
  // not in "Alpha".
  EXPECT_EQ(controller->machine().phase().board()->hints.size(), 2u);
  EXPECT_EQ(notice.messages.back(), "Search \u201clad\u2581\u201d \u00b7 2 matches, Return to pick");
  type("s");
  EXPECT_EQ(notice.messages.back(), "Search \u201clads\u2581\u201d \u00b7 1 match, Return presses it");
  EXPECT_TRUE(actions.requests.empty());
  press(kReturn);
  // "lads" leaves only the third text, so Return presses slot 2 without any label being typed.
  EXPECT_EQ(actions.targets, (std::vector<ElementRef>{ElementRef{nullptr, 2}}));
  EXPECT_EQ(grab.calls.back(), "disable");
  EXPECT_EQ(controller->keys().context, KeyContext::labels);
}

TEST_F(HintControllerTest, ScrollingTurnsTheWheelAtTheAreasCentreAndPutsThePointerBack) {
  ScanReport report = reportWith(1);
  Candidate<ElementRef> area = candidate(1, {100, 100, 600, 400});
  area.scrollable = true;
  report.candidates.push_back(area);
  scanner->reports.push_back(report);
  // Where the pointer stands before the session; the single warp at the end must bring it back
  // here.
  bell.position = GlobalPoint{5, 5};
  controller->trigger(SessionMode{.action = HintAction::scroll});
  finishScan(0);
  // The only area is taken at once.
  ASSERT_NE(controller->machine().phase().scrolled(), nullptr);
  EXPECT_EQ(notice.messages.back(), kScrollingMessage);
  EXPECT_EQ(controller->keys().context, KeyContext::scrolling);
  press(38);                                                // j
  grab.send(TapEvent::key(49, Modifiers::shift(), false));  // Shift+Space
  // Both turns happen at the area's middle, 100 + 600 / 2 = 400 and 100 + 400 / 2 = 300. Down is 1
  // and up is -1; j turns one click, and a page of this 400 high area is 7.
  EXPECT_EQ(bell.scrolls, (std::vector<FakePointer::Scroll>{{{400, 300}, 0, 1, 1}, {{400, 300}, 0, -1, 7}}));
  press(kEscape);
  EXPECT_TRUE(controller->machine().phase().isIdle());
  EXPECT_EQ(grab.calls.back(), "disable");
  EXPECT_EQ(bell.warps, std::vector<GlobalPoint>{(GlobalPoint{5, 5})});
}

TEST(WheelTurnTest, StepsHalfPagesPagesAndTheEnds) {
  const GlobalRect area{0, 0, 300, 500};
  EXPECT_EQ(wheelTurnFor(ScrollStep::lineUp, area), (WheelTurn{0, -1, 1}));
  EXPECT_EQ(wheelTurnFor(ScrollStep::halfPageDown, area), (WheelTurn{0, 1, 5}));
  EXPECT_EQ(wheelTurnFor(ScrollStep::pageDown, area), (WheelTurn{0, 1, 9}));
  EXPECT_EQ(wheelTurnFor(ScrollStep::right, area), (WheelTurn{1, 0, 1}));
  // Half of a 20 high area would be less than a click, but a step always turns at least one.
  EXPECT_EQ(wheelTurnFor(ScrollStep::halfPageUp, GlobalRect{0, 0, 10, 20}), (WheelTurn{0, -1, 1}));
  // The end is reached by a very large turn, not by measuring the content, so only a lower bound
  // is checked.
  EXPECT_GE(wheelTurnFor(ScrollStep::bottom, area).clicks, 1000);
}

TEST(ThreadJobsTest, AJobRunsElsewhereSeesItsStopAndIsWaitedFor) {
  // These locals are declared outside the inner scope because the job writes to them by reference
  // and may run until that scope closes.
  std::stop_source source;
  std::thread::id ranOn;
  std::atomic<bool> sawStop = false;
  {
    ThreadJobs jobs;
    jobs.start(
        [&](std::stop_token stop) {
          ranOn = std::this_thread::get_id();
          while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
          sawStop = true;
        },
        source.get_token());
    // Must come before the scope ends: the job loops until it is stopped, and the destructor of
    // `jobs` waits for it. It does not matter whether the job has begun yet, as the token keeps
    // the request.
    source.request_stop();
  }
  EXPECT_TRUE(sawStop) << "going away waits for the running job";
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace glintkey
