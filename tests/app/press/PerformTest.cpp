/*
 * Checks how a chosen element is acted on: by an accessibility press, by a pointer click, or by a
 * failed press followed by a click. The fakes record calls, writes, pointer events and sleeps, and
 * time moves only when the action sleeps, so order and waits can be compared exactly without real
 * delay. Most tests hand performAction a slot made by hand; the last one lets an AppProbe harvest
 * the slot and passes it to performOnSlot, which takes lane, policy and wait from the probe. Table
 * tests reset the fakes and call SetUp again, since a reset drops the nodes too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/press/Perform.h"
#include "app/scan/AppProbe.h"
#include "tests/support/FakeAccessibility.h"
#include "tests/support/FakePointer.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using testing::FakeAccessibility;
using Posted = FakePointer::Posted;

const AXElement kApp{":1.5", "/app"};
const AXElement kButton{":1.5", "/button"};
const AXElement kWindow{":1.5", "/window"};
const GlobalPoint kHit{120, 240};
// Differs from kHit, so that a pointer put back can be told from one left at the click.
const GlobalPoint kUserPointer{5, 6};
const std::vector<Posted> kClickAtHit{
    {MouseEventType::moved, kHit}, {MouseEventType::leftDown, kHit}, {MouseEventType::leftUp, kHit}};

/// A clock that only moves when the action sleeps, and remembers each sleep.
struct SteppingClock {
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::nanoseconds> sleeps;

  // The callbacks capture this, so the SteppingClock must outlive the clock it hands out.
  // Assigning a new value to it, as the table tests do, keeps its address and is fine.
  ActionClock clock() {
    return ActionClock{.now = [this] { return now; },
                       .sleep =
                           [this](std::chrono::nanoseconds d) {
                             sleeps.push_back(d);
                             now += d;
                           }};
  }
};

class PerformTest : public ::testing::Test {
 protected:
  // Gives the application a node, which is what makes it count as still running; a fake without
  // that node plays an application that has exited. The button advertises a press unless a test
  // changes its actions.
  void SetUp() override {
    ax.node(kApp);
    ax.node(kWindow);
    ax.node(kButton).actions = std::vector<std::string>{"AXPress"};
    pointer.position = kUserPointer;
  }

  PerformReport act(const ActionSlot& slot, ActingLane lane = ActingLane::otherProcess,
                    ActionOptions options = {}) {
    return performAction(PID(77), kApp, slot, lane, options, ax, pointer, time.clock());
  }
  // Counts reads of the frontmost attribute only; writes to it are kept in ax.writes. An action
  // reads it once before and once after, so a count above two means the wait for the application
  // polled.
  int frontmostReads() const {
    return static_cast<int>(std::ranges::count(
        ax.calls, FakeAccessibility::Call{"copyAttributeValue", kApp, std::string(AXAttribute::frontmost)}));
  }
  // True once a press was sent, even if the element answered it with an error.
  bool pressed() const {
    return std::ranges::count(ax.calls, FakeAccessibility::Call{"performAction", kButton, "AXPress"}) > 0;
  }

  FakeAccessibility ax;
  FakePointer pointer;
  SteppingClock time;
};

// Has no window, so an action on it raises nothing and does not wait for the application to come
// to the front.
ActionSlot menuBarItem() { return {.element = kButton, .surface = Surface::menuBar(), .hitPoint = kHit}; }
ActionSlot windowButton() {
  return {.element = kButton, .window = kWindow, .surface = Surface::window(WindowID(9)), .hitPoint = kHit};
}

// A press is sent only if the policy allows it, the content is native and the element advertises
// AXPress. Its answer then decides: 0 and the timeout -25204 end the action, while -25206 and
// -25202 lead on to the click. A timed out press may still have been carried out, so a click after
// it could act twice.
TEST_F(PerformTest, PressOrClickByTheAnswer) {
  struct Case {
    std::string_view name;
    std::optional<int32_t> pressAnswer;  // none: the element advertises no press
    // Defaults let each case below name only what sets it apart.
    ClickPolicy policy = ClickPolicy::pressWhenAdvertised;
    ElementContent content = ElementContent::native;
    PerformReport::Act act;
    bool pressSent;
  };
  const Case cases[] = {
      {.name = "a press that succeeds sends no click",
       .pressAnswer = 0,
       .act = PerformReport::Act::pressed(0),
       .pressSent = true},
      {.name = "a press that timed out counts as done",
       .pressAnswer = -25204,
       .act = PerformReport::Act::pressed(-25204),
       .pressSent = true},
      {.name = "an unsupported press falls back to the click",
       .pressAnswer = -25206,
       .act = PerformReport::Act::pressFailedThenClicked(-25206),
       .pressSent = true},
      {.name = "a gone element falls back to the click",
       .pressAnswer = -25202,
       .act = PerformReport::Act::pressFailedThenClicked(-25202),
       .pressSent = true},
      {.name = "always-click ignores an advertised press",
       .pressAnswer = 0,
       .policy = ClickPolicy::alwaysClick,
       .act = PerformReport::Act::clicked(),
       .pressSent = false},
      {.name = "web content is clicked",
       .pressAnswer = 0,
       .content = ElementContent::web,
       .act = PerformReport::Act::clicked(),
       .pressSent = false},
      {.name = "no advertised press is clicked",
       .pressAnswer = std::nullopt,
       .act = PerformReport::Act::clicked(),
       .pressSent = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ax = {};
    pointer = {};
    time = {};
    SetUp();
    if (c.pressAnswer) ax.node(kButton).actionResults["AXPress"] = *c.pressAnswer;
    // Another action is left in the list, so the case checks for the press by name and not merely
    // for an empty list.
    if (!c.pressAnswer) ax.node(kButton).actions = std::vector<std::string>{"AXShowMenu"};
    ActionSlot slot = menuBarItem();
    slot.content = c.content;

    const PerformReport report = act(slot, ActingLane::otherProcess, ActionOptions{.policy = c.policy});

    EXPECT_EQ(report.act, c.act);
    EXPECT_EQ(pressed(), c.pressSent);
    // Only the plain pressed outcome goes without a click; a press that failed and was then
    // clicked counts as clicked here.
    const bool clicked = !std::holds_alternative<PerformReport::Act::Pressed>(c.act.value);
    EXPECT_EQ(pointer.posted, clicked ? kClickAtHit : std::vector<Posted>{});
    // A click ends with exactly one warp to where the user had the pointer. A press never moved
    // it, so there is nothing to put back.
    EXPECT_EQ(pointer.warps, clicked ? std::vector<GlobalPoint>{kUserPointer} : std::vector<GlobalPoint>{});
    EXPECT_EQ(pointer.position, kUserPointer) << "the pointer ends where the user left it";
    EXPECT_EQ(report.pid, PID(77));
    EXPECT_EQ(report.surface, Surface::menuBar());
  }
}

TEST_F(PerformTest, NothingIsDoneOnAnElementWhoseApplicationIsGone) {
  // The application exited after the labels came up: nothing of it answers,
  // and whatever lies at its element's spot now is someone else's.
  for (const ActionSlot& slot : {windowButton(), menuBarItem()}) {
    SCOPED_TRACE(slot.surface == menuBarItem().surface ? "menu bar" : "window");
    // SetUp is left out on purpose: it would add the application's node again and so bring the
    // application back. The pointer's position is therefore set by hand.
    ax = {};
    pointer = {};
    pointer.position = kUserPointer;
    EXPECT_EQ(act(slot).act, PerformReport::Act::applicationGone());
    EXPECT_TRUE(pointer.posted.empty());
    EXPECT_FALSE(pressed());
    EXPECT_EQ(std::ranges::count(ax.calls, FakeAccessibility::Call{"performAction", kWindow, "AXRaise"}), 0);
  }
}

TEST_F(PerformTest, TheClickWaitsBeforeThePointerGoesBack) {
  // The unsupported press forces the fallback click, the only path here that has a pointer to put
  // back and thus a pause to sleep through.
  ax.node(kButton).actionResults["AXPress"] = -25206;
  const PerformReport report =
      act(menuBarItem(), ActingLane::otherProcess, ActionOptions{.restorePause = 50ms});
  EXPECT_EQ(time.sleeps, std::vector<std::chrono::nanoseconds>{50ms}) << "a menu-bar item is clicked at once";
  EXPECT_EQ(frontmostReads(), 2) << "only before and after";
  EXPECT_FALSE(report.plan.raiseWindow);
  EXPECT_TRUE(ax.writes.empty()) << "nothing is raised";
}

TEST_F(PerformTest, AnUnreadablePointerIsNotRestored) {
  // With no known starting point there is nowhere to warp to, so the pause before restoring is
  // dropped as well. The click itself still goes out.
  pointer.position = std::nullopt;
  act(menuBarItem(), ActingLane::otherProcess, ActionOptions{.policy = ClickPolicy::alwaysClick});
  EXPECT_EQ(pointer.posted, kClickAtHit);
  EXPECT_TRUE(pointer.warps.empty());
  EXPECT_TRUE(time.sleeps.empty());
}

// For a slot with a window the order is: check the application, read the element's actions, raise
// the window, wait until the application says it is frontmost, click, pause, restore the pointer.
// On the own process lane only AXMain is written, since making the application frontmost is left
// out there.
TEST_F(PerformTest, RaisingAWindowAndWaitingForTheApplication) {
  struct Case {
    std::string_view name;
    ActingLane lane;
    /// The application says it is frontmost after this many polls; none: never.
    std::optional<int> frontmostAfterPolls;
    std::chrono::nanoseconds wait = 150ms;
    std::vector<std::pair<std::string, bool>> writes;
  };
  const std::pair<std::string, bool> main{"AXMain", true};
  const std::pair<std::string, bool> frontmost{"AXFrontmost", true};
  const Case cases[] = {
      {.name = "frontmost at the first read: no wait",
       .lane = ActingLane::otherProcess,
       .frontmostAfterPolls = 0,
       .writes = {main, frontmost}},
      {.name = "frontmost after three polls",
       .lane = ActingLane::otherProcess,
       .frontmostAfterPolls = 3,
       .writes = {main, frontmost}},
      {.name = "never frontmost: waits out the limit",
       .lane = ActingLane::otherProcess,
       .writes = {main, frontmost}},
      {.name = "a zero wait reads nothing",
       .lane = ActingLane::otherProcess,
       .wait = 0ns,
       .writes = {main, frontmost}},
      {.name = "on the main thread the application is not made frontmost",
       .lane = ActingLane::ownProcess,
       .frontmostAfterPolls = 0,
       .writes = {main}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ax = {};
    pointer = {};
    time = {};
    SetUp();
    // With no action advertised the outcome is a click in all cases.
    ax.node(kButton).actions = std::vector<std::string>{};
    // The action's own write of AXFrontmost does not change this answer; only the test's ax.set
    // calls do. That is how a case can stay not frontmost although the write was made.
    ax.set(kApp, AXAttribute::frontmost, AXValue{false});
    int polls = 0;
    ActionClock clock = time.clock();
    // Keeps the original sleep, which records the duration and moves the time; the replacement
    // below must still call it or the wait would never reach its limit.
    const auto sleep = clock.sleep;
    clock.sleep = [&](std::chrono::nanoseconds d) {
      // Only poll sleeps are counted. With a value of 3 the third such sleep flips the answer, so
      // the read after it succeeds and three polls are recorded.
      if (d == kFrontmostPollInterval && c.frontmostAfterPolls && ++polls == *c.frontmostAfterPolls) {
        ax.set(kApp, AXAttribute::frontmost, AXValue{true});
      }
      sleep(d);
    };
    // Zero polls needs its own line, because the counter above is raised before it is compared and
    // so never equals 0.
    if (c.frontmostAfterPolls == 0) ax.set(kApp, AXAttribute::frontmost, AXValue{true});

    const PerformReport report = performAction(PID(77), kApp, windowButton(), c.lane,
                                               ActionOptions{.frontmostWait = c.wait}, ax, pointer, clock);

    EXPECT_EQ(report.act, PerformReport::Act::clicked());
    EXPECT_TRUE(report.plan.raiseWindow);
    // First whether the application is still there, then what the element offers.
    ASSERT_GE(ax.calls.size(), 2u);
    EXPECT_EQ(ax.calls[0], (FakeAccessibility::Call{"copyAttributeValue", kApp, std::string(AXAttribute::role)}));
    EXPECT_EQ(ax.calls[1], (FakeAccessibility::Call{"copyActionNames", kButton, ""}));
    EXPECT_EQ(ax.writes, c.writes);
    EXPECT_EQ(std::ranges::count(ax.calls, FakeAccessibility::Call{"performAction", kWindow, "AXRaise"}), 1);
    EXPECT_EQ(pointer.posted, kClickAtHit);
    // Every sleep but the last is a poll; the last is the pause before restoring.
    ASSERT_FALSE(time.sleeps.empty());
    const auto pollSleeps = static_cast<long>(time.sleeps.size()) - 1;
    EXPECT_TRUE(std::all_of(time.sleeps.begin(), time.sleeps.end() - 1,
                            [](auto d) { return d == kFrontmostPollInterval; }));
    // Tested first because this case leaves frontmostAfterPolls unset as well, yet must show no
    // polling reads at all.
    if (c.wait == 0ns) {
      EXPECT_EQ(frontmostReads(), 2) << "before and after only";
    } else if (c.frontmostAfterPolls) {
      EXPECT_EQ(pollSleeps, *c.frontmostAfterPolls);
    } else {
      // Together the two bounds pin the number of polls to the wait divided by the interval,
      // rounded up. Were the interval 20 ms, 150 ms would take 8 polls: 160 is enough and 140 is
      // not.
      EXPECT_GE(kFrontmostPollInterval * pollSleeps, c.wait) << "waited the whole limit";
      EXPECT_LT(kFrontmostPollInterval * (pollSleeps - 1), c.wait) << "and no longer";
    }
    EXPECT_EQ(report.frontmostAfter, c.frontmostAfterPolls.has_value());
  }
}

TEST_F(PerformTest, AWindowlessRootIsNeverRaised) {
  ActionSlot slot = windowButton();
  // The surface still names a window, but raising goes by the slot's window element; without one
  // neither AXMain nor AXFrontmost is written.
  slot.window.reset();
  ax.node(kButton).actionResults["AXPress"] = -25206;
  act(slot);
  EXPECT_TRUE(ax.writes.empty());
  EXPECT_EQ(std::ranges::count(ax.calls, FakeAccessibility::Call{"performAction", kWindow, "AXRaise"}), 0);
  EXPECT_EQ(pointer.posted, kClickAtHit);
}

/// Runs every job at once on the caller's thread.
class InlineLane final : public Lane {
 public:
  // Keeps a reference to ax, which must outlive the lane. The ownProcess flag is what later
  // decides whether the application is made frontmost.
  InlineLane(Accessibility& ax, bool ownProcess) : ax_(ax), ownProcess_(ownProcess) {}
  const std::string& label() const override { return label_; }
  bool isOwnProcess() const override { return ownProcess_; }
  void post(std::function<void(Accessibility&)> job) override { job(ax_); }

 private:
  Accessibility& ax_;
  bool ownProcess_;
  std::string label_ = "inline";
};

// Builds a whole application in the fake, harvests its one button and acts on the slot found. No
// options are passed to performOnSlot, so a difference between the cases can only come from the
// probe's lane and configuration.
TEST_F(PerformTest, AProbesSlotIsActedOnAsItsLaneAndConfigurationSay) {
  struct Case {
    std::string_view name;
    bool ownProcess = false;
    ClickPolicy policy = ClickPolicy::pressWhenAdvertised;
    std::chrono::milliseconds frontmostWait = 150ms;
    PerformReport::Act act;
    std::vector<std::pair<std::string, bool>> writes;
    // Two reads are the ones before and after the action. A click with a wait adds one, since the
    // application is already frontmost at the first poll; a press that succeeds does not wait, and
    // neither does a zero limit.
    int frontmostReads;
  };
  const std::pair<std::string, bool> main{"AXMain", true};
  const std::pair<std::string, bool> frontmost{"AXFrontmost", true};
  const Case cases[] = {
      {.name = "another process's button is pressed and its application made frontmost",
       .act = PerformReport::Act::pressed(0),
       .writes = {main, frontmost},
       .frontmostReads = 2},
      {.name = "a button of our own process is not made frontmost",
       .ownProcess = true,
       .act = PerformReport::Act::pressed(0),
       .writes = {main},
       .frontmostReads = 2},
      {.name = "the probe's always-click policy clicks after the frontmost wait",
       .policy = ClickPolicy::alwaysClick,
       .act = PerformReport::Act::clicked(),
       .writes = {main, frontmost},
       .frontmostReads = 3},
      {.name = "the probe's zero frontmost wait reads only before and after",
       .policy = ClickPolicy::alwaysClick,
       .frontmostWait = 0ms,
       .act = PerformReport::Act::clicked(),
       .writes = {main, frontmost},
       .frontmostReads = 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ax = {};
    pointer = {};
    time = {};
    SetUp();
    const WindowID number(9);
    const GlobalRect bounds{0, 0, 500, 500};
    ax.applications[77] = kApp;
    ax.set(kApp, AXAttribute::role, AXValue{std::string("AXApplication")});
    ax.set(kApp, AXAttribute::frontmost, AXValue{true});
    ax.set(kApp, AXAttribute::windows, AXValue{std::vector<AXElement>{kWindow}});
    ax.set(kWindow, AXAttribute::role, AXValue{std::string("AXWindow")});
    ax.set(kWindow, AXAttribute::position, AXValue{AXPoint{bounds.x, bounds.y}});
    ax.set(kWindow, AXAttribute::size, AXValue{AXSize{bounds.width, bounds.height}});
    ax.set(kWindow, AXAttribute::children, AXValue{std::vector<AXElement>{kButton}});
    // The same number as in the WindowInfo below, which is how the accessible window and the
    // listed one are paired.
    ax.node(kWindow).window = number;
    ax.set(kButton, AXAttribute::role, AXValue{std::string("AXButton")});
    // The slot's hit point is the middle of this frame: 100 + 40 / 2 = 120 and 230 + 20 / 2 = 240,
    // which is kHit, so the click can be compared with kClickAtHit.
    ax.set(kButton, AXAttribute::position, AXValue{AXPoint{100, 230}});
    ax.set(kButton, AXAttribute::size, AXValue{AXSize{40, 20}});
    ax.node(kButton).actionResults["AXPress"] = 0;

    WindowInfo window;
    window.id = number;
    window.owner = PID(77);
    window.bounds = bounds;
    AppScan entry(PID(77));
    entry.windows = {window};
    WindowSnapshot snapshot;
    snapshot.windows = {window};
    const std::vector<Display> displays = {Display{DisplayID(1), GlobalRect{0, 0, 1000, 800}}};
    HintConfig config = HintConfig::standard();
    config.clickPolicy = c.policy;
    config.frontmostWait = c.frontmostWait;
    InlineLane lane(ax, c.ownProcess);
    const auto probe = AppProbe::make(PID(77), lane, config);
    const AppHarvest harvest = probe->harvest(ax, entry, snapshot, displays, PID(1), ScanDeadline{});
    ASSERT_EQ(harvest.candidates.size(), 1u);
    // Drops what the harvest recorded, so that the counts below cover the action alone.
    ax.calls.clear();
    ax.writes.clear();

    const PerformReport report = performOnSlot(*probe, harvest.candidates[0].target.slot, ax,
                                               ActionTools{.pointer = pointer, .clock = time.clock()});

    EXPECT_EQ(report.pid, PID(77));
    EXPECT_EQ(report.surface, Surface::window(number));
    EXPECT_EQ(report.act, c.act);
    EXPECT_EQ(ax.writes, c.writes);
    EXPECT_EQ(frontmostReads(), c.frontmostReads);
    EXPECT_EQ(pressed(), c.policy == ClickPolicy::pressWhenAdvertised);
    if (c.policy == ClickPolicy::alwaysClick) {
      EXPECT_EQ(pointer.posted, kClickAtHit);
    }
  }
}

}  // namespace
}  // namespace glintkey
