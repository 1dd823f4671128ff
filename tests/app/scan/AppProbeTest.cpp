/*
 * Checks how AppProbe turns one application's accessibility tree into numbered slots and
 * candidates. A harvest first asks whether the application still answers, then gathers the roots
 * named by the AppScan (menu bar, windows, status items, dock), walks them and reports what it
 * found together with statistics on roots, nodes read and the reason for stopping. The tests
 * change the fake tree, the configuration or the deadline, run the fixture's harvest and then
 * compare candidates with the probe's slots. PopupProbeTest adds open menus to the same
 * application, and later tests cover web content that appears during a scan.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <string_view>

#include "app/scan/AppProbe.h"
#include "tests/support/FakeAccessibility.h"

namespace glintkey {
namespace {

using testing::FakeAccessibility;
using namespace std::chrono_literals;

/// Runs every job at once on the caller's thread.
class InlineLane final : public Lane {
 public:
  explicit InlineLane(Accessibility& ax) : ax_(ax) {}
  const std::string& label() const override { return label_; }
  bool isOwnProcess() const override { return false; }
  void post(std::function<void(Accessibility&)> job) override { job(ax_); }

 private:
  Accessibility& ax_;
  std::string label_ = "inline";
};

constexpr PID appPID{42};
constexpr PID selfPID{1};
const AXElement app{":1.42", "/root"};
const GlobalRect screen{0, 0, 1000, 800};

// Adds the leading slash, so el("ok") is the element whose path the tests compare with "/ok".
AXElement el(std::string path) { return {":1.42", "/" + std::move(path)}; }

WindowInfo windowInfo(uint32_t id, GlobalRect bounds) {
  WindowInfo w;
  w.id = WindowID(id);
  w.owner = appPID;
  w.bounds = bounds;
  return w;
}

/// An application with a menu bar of two items, one window (number 10) with
/// two buttons and a status-item bar with one item.
class AppProbeTest : public ::testing::Test {
 protected:
  // Members with initializers are ready before the constructor's body runs, so build can already
  // use window.
  AppProbeTest() { build(); }

  // Table tests call this again to undo the changes of the case before, call hooks included. The
  // configuration is not put back.
  void build() {
    // Assigns in place instead of making a new object, because the lane keeps a reference to ax.
    ax = FakeAccessibility();
    ax.applications[appPID.raw()] = app;
    setElement(app, "AXApplication", std::nullopt);
    ax.set(app, AXAttribute::menuBar, AXValue{el("menubar")});
    ax.set(app, AXAttribute::windows, AXValue{std::vector<AXElement>{el("window")}});
    ax.set(app, AXAttribute::extrasMenuBar, AXValue{el("extras")});

    setElement(el("menubar"), "AXMenuBar", GlobalRect{0, 0, 1000, 20}, {el("file"), el("edit")});
    setElement(el("file"), "AXMenuBarItem", GlobalRect{10, 0, 40, 20});
    setElement(el("edit"), "AXMenuBarItem", GlobalRect{60, 0, 40, 20});

    setElement(el("window"), "AXWindow", window.bounds, {el("ok"), el("cancel")});
    ax.node(el("window")).window = WindowID(10);
    setElement(el("ok"), "AXButton", GlobalRect{110, 110, 40, 20});
    setElement(el("cancel"), "AXButton", GlobalRect{160, 110, 60, 20});

    setElement(el("extras"), "AXMenuBar", GlobalRect{900, 0, 100, 20}, {el("clock")});
    setElement(el("clock"), "AXMenuBarItem", GlobalRect{950, 0, 50, 20});

    snapshot.windows = {window};
  }

  // A frame or list of children that is not given leaves the attribute as it was; it does not
  // remove an earlier value. To take children away, set the attribute directly.
  void setElement(const AXElement& e, std::string role, std::optional<GlobalRect> frame,
                  std::vector<AXElement> children = {}) {
    ax.set(e, AXAttribute::role, AXValue{std::move(role)});
    if (frame) {
      ax.set(e, AXAttribute::position, AXValue{AXPoint{frame->x, frame->y}});
      ax.set(e, AXAttribute::size, AXValue{AXSize{frame->width, frame->height}});
    }
    if (!children.empty()) ax.set(e, AXAttribute::children, AXValue{std::move(children)});
  }

  // Makes a new probe each time, so probe and its slots belong to the latest harvest only, and
  // changes to config must be made before the call.
  AppHarvest harvest(const AppScan& entry, ScanDeadline deadline = {}) {
    probe = AppProbe::make(appPID, lane, config);
    return probe->harvest(ax, entry, snapshot, displays, selfPID, deadline);
  }

  // The flags choose the roots to gather. A scan with status items alone counts as extras-only,
  // which skips the liveness test and gets a short timeout; adding the dock ends that.
  static AppScan entry(bool menuBar, std::vector<WindowInfo> windows, bool statusItems, bool dock) {
    AppScan scan(appPID);
    scan.menuBar = menuBar;
    scan.windows = std::move(windows);
    scan.statusItems = statusItems;
    scan.dock = dock;
    return scan;
  }

  FakeAccessibility ax;
  // Declared after ax, to which it keeps a reference.
  InlineLane lane{ax};
  HintConfig config = HintConfig::standard();
  WindowInfo window = windowInfo(10, {100, 100, 300, 200});
  WindowSnapshot snapshot;
  std::vector<Display> displays = {Display{DisplayID(1), screen}};
  std::shared_ptr<AppProbe> probe;
};

// Slot numbers run on from one root to the next: the menu bar's items get 0 and 1, the window's
// buttons 2 and 3. A candidate's slot is its index into the probe's slots, and that is how an
// action later finds the element.
TEST_F(AppProbeTest, NumbersSlotsAcrossRootsInTheOrderFound) {
  const AppHarvest result = harvest(entry(true, {window}, false, false));

  EXPECT_EQ(result.stats.roots, (std::vector<std::string>{"menuBar", "window:10"}));
  EXPECT_EQ(result.stats.stop, std::nullopt);
  EXPECT_EQ(result.stats.candidates, 4);
  ASSERT_EQ(result.candidates.size(), 4u);
  const std::vector<std::string> paths = {"/file", "/edit", "/ok", "/cancel"};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    const auto& c = result.candidates[i];
    EXPECT_EQ(c.target.probe, probe);
    EXPECT_EQ(c.target.slot, static_cast<int>(i));
    EXPECT_EQ(c.pid, appPID);
    const AppProbe::Slot& slot = probe->slots()[i];
    EXPECT_EQ(slot.element.path, paths[i]);
    EXPECT_EQ(slot.surface, c.surface);
    // The hit point is the middle of the candidate's frame; for the OK button at (110, 110), sized
    // 40 by 20, that is (130, 120).
    EXPECT_EQ(slot.hitPoint, c.frame.center());
  }
  EXPECT_EQ(result.candidates[0].surface, Surface::menuBar());
  // Slots of the menu bar carry no window, so acting on them raises nothing; slots of a window
  // carry its element.
  EXPECT_EQ(probe->slots()[0].window, std::nullopt);
  EXPECT_EQ(result.candidates[2].surface, Surface::window(WindowID(10)));
  EXPECT_EQ(probe->slots()[2].window, el("window"));
  EXPECT_EQ(probe->slots()[2].role, "AXButton");
}

TEST_F(AppProbeTest, WindowRootsAreClippedToTheirWindowBounds) {
  // A button half outside its window's listed bounds keeps only its inner half.
  setElement(el("ok"), "AXButton", GlobalRect{380, 110, 40, 20});
  const AppHarvest result = harvest(entry(false, {window}, false, false));
  ASSERT_FALSE(result.candidates.empty());
  // The window ends at x = 100 + 300 = 400, so of the button's span from 380 to 420 only the 20
  // points up to 400 remain.
  EXPECT_EQ(result.candidates[0].frame, (GlobalRect{380, 110, 20, 20}));
}

// The application's role is read before anything else. A timeout is reported as unresponsive,
// while an application that is gone, has no role or answers with something other than text is
// passed over without a stop reason. In all of these no root is gathered and no node is read.
TEST_F(AppProbeTest, LivenessTestDecidesBeforeAnyRoot) {
  struct Case {
    std::string_view name;
    AXResult<AXValue> role;
    bool extrasOnly;
    std::optional<StopReason> stop;
    std::vector<std::string> roots;
  };
  const Case cases[] = {
      {"unresponsive", fail(AXError::cannotComplete), false, StopReason::unresponsive, {}},
      {"gone", fail(AXError::invalidUIElement), false, std::nullopt, {}},
      {"no value", fail(AXError::noValue), false, std::nullopt, {}},
      {"not text", AXValue{true}, false, std::nullopt, {}},
      {"extras-only skips the test", fail(AXError::cannotComplete), true, std::nullopt, {"statusItems"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ax.set(app, AXAttribute::role, c.role);
    const AppHarvest result =
        c.extrasOnly ? harvest(entry(false, {}, true, false)) : harvest(entry(true, {window}, true, true));
    EXPECT_EQ(result.stats.stop, c.stop);
    EXPECT_EQ(result.stats.roots, c.roots);
    EXPECT_EQ(result.stats.isExtrasOnly, c.extrasOnly);
    EXPECT_EQ(result.candidates.empty(), c.roots.empty());
    if (c.roots.empty()) {
      EXPECT_EQ(result.stats.nodesRead, 0);
    }
  }
}

TEST_F(AppProbeTest, OnlyExtrasOnlyApplicationsGetTheShortTimeout) {
  harvest(entry(false, {}, true, false));
  EXPECT_EQ(ax.timeouts[app], HintConfig::seconds(config.extrasMessagingTimeout));
  // Timeouts set by the first harvest would otherwise still be there and hide that the second one
  // sets none.
  ax.timeouts.clear();
  harvest(entry(false, {}, true, true));
  EXPECT_TRUE(ax.timeouts.empty());
}

// The error decides how far a failed root read reaches. A timeout stops the whole application,
// while an unsupported or vanished attribute costs only that root and the others are still walked.
TEST_F(AppProbeTest, RootReadsStopOrSkip) {
  struct Case {
    std::string_view name;
    std::string_view attribute;
    int32_t error;
    std::optional<StopReason> stop;
    std::vector<std::string> roots;
  };
  const Case cases[] = {
      // A stop set while the roots are gathered leaves every root unwalked.
      {"menu bar times out", AXAttribute::menuBar, AXError::cannotComplete, StopReason::unresponsive, {}},
      {"menu bar unsupported",
       AXAttribute::menuBar,
       AXError::attributeUnsupported,
       std::nullopt,
       {"window:10", "statusItems", "dock"}},
      {"windows time out", AXAttribute::windows, AXError::cannotComplete, StopReason::unresponsive, {}},
      {"windows gone",
       AXAttribute::windows,
       AXError::invalidUIElement,
       std::nullopt,
       {"menuBar", "statusItems", "dock"}},
      {"status items time out",
       AXAttribute::extrasMenuBar,
       AXError::cannotComplete,
       StopReason::unresponsive,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the failing attribute of the case before, which would otherwise add to this one.
    build();
    ax.set(app, c.attribute, fail(c.error));
    const AppHarvest result = harvest(entry(true, {window}, true, true));
    EXPECT_EQ(result.stats.stop, c.stop);
    EXPECT_EQ(result.stats.roots, c.roots);
  }
}

TEST_F(AppProbeTest, ADeadlinePassedBeforeTheFirstRootWalksNothing) {
  // Already 1 ms in the past, with no stop token set, so only the time can end the harvest.
  const ScanDeadline passed{ScanDeadline::Clock::now() - 1ms, {}};
  for (const AppScan& scan : {entry(false, {}, false, true), entry(false, {}, true, false)}) {
    SCOPED_TRACE(scan.isExtrasOnly() ? "extras-only" : "dock");
    const AppHarvest result = harvest(scan, passed);
    EXPECT_EQ(result.stats.stop, StopReason::budget);
    EXPECT_EQ(result.stats.roots, std::vector<std::string>{});
    EXPECT_EQ(result.stats.nodesRead, 0);
  }
}

TEST_F(AppProbeTest, ACancelledScanStopsLikeAPassedDeadline) {
  std::stop_source cancel;
  cancel.request_stop();
  // The deadline is an hour away, so only the stop token can have ended the harvest. It is
  // reported as budget, just like time running out.
  const AppHarvest result =
      harvest(entry(true, {window}, false, false), {ScanDeadline::Clock::now() + 1h, cancel.get_token()});
  EXPECT_EQ(result.stats.stop, StopReason::budget);
  EXPECT_TRUE(result.candidates.empty());
}

TEST_F(AppProbeTest, OfTwoWindowsWithTheSameNumberTheLaterCounts) {
  // Holds a single button, so the two candidates expected below can only come from the later
  // window.
  setElement(el("older"), "AXWindow", window.bounds, {el("cancel")});
  ax.node(el("older")).window = WindowID(10);
  ax.set(app, AXAttribute::windows, AXValue{std::vector<AXElement>{el("older"), el("window")}});
  const AppHarvest result = harvest(entry(false, {window}, false, false));
  ASSERT_EQ(result.candidates.size(), 2u);
  EXPECT_EQ(probe->slots()[0].window, el("window"));
}

TEST_F(AppProbeTest, UnnumberedWindowsPairByFrame) {
  // Number 0 means the window gives none, and then it is matched by its frame. The match must be
  // exact: one point less in width, 299 for 300, leaves the listed window without a partner.
  ax.node(el("window")).window = WindowID(0);
  EXPECT_EQ(harvest(entry(false, {window}, false, false)).stats.roots, std::vector<std::string>{"window:10"});
  ax.set(el("window"), AXAttribute::size, AXValue{AXSize{299, 200}});
  EXPECT_EQ(harvest(entry(false, {window}, false, false)).stats.roots, std::vector<std::string>{});
}

TEST_F(AppProbeTest, OneLateReplyPerReadDoesNotCostTheApplication) {
  // The liveness test and every root read time out once and then answer;
  // so does the first request for a button found by the walk.
  std::set<std::pair<std::string, std::string>> answeredLate;
  ax.onCall = [&](const FakeAccessibility::Call& call) {
    // Reads on the application are told apart by attribute, so each one is late once. For the
    // button the name stays empty, so only its very first request is late.
    const std::string name = call.element == app ? call.name : "";
    const bool late = (call.element == app || call.element == el("ok")) &&
                      answeredLate.insert({call.element.path, name}).second;
    // Set anew on every call: the first request fails and the repeated one clears the failure
    // again. The hook runs before the fake answers, so it takes effect on the call at hand.
    ax.node(call.element).failure = late ? std::optional(AXError::cannotComplete) : std::nullopt;
  };
  const AppHarvest result =
      harvest(entry(true, {window}, true, false), {ScanDeadline::Clock::now() + 1h, {}});
  EXPECT_EQ(result.stats.stop, std::nullopt);
  EXPECT_EQ(result.stats.roots, (std::vector<std::string>{"menuBar", "window:10", "statusItems"}));
  // Two menu bar items, two buttons and one status item: nothing was lost to the late replies.
  EXPECT_EQ(result.candidates.size(), 5u);
}

TEST_F(AppProbeTest, AReadTheDeadlineCutsShortEndsTheHarvestWithTheBudget) {
  struct Case {
    std::string_view name;
    std::string_view attribute;
  };
  const Case cases[] = {{"liveness test", AXAttribute::role}, {"windows", AXAttribute::windows}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    std::stop_source cancel;
    // Cancels the scan in the middle of the chosen read and lets that read fail as cut short. The
    // harvest must put this down to the budget and not call the application unresponsive.
    ax.onCall = [&](const FakeAccessibility::Call& call) {
      if (call.element != app || call.name != c.attribute) return;
      cancel.request_stop();
      ax.node(app).failure = AXError::deadlinePassed;
    };
    const AppHarvest result =
        harvest(entry(false, {window}, false, false), {ScanDeadline::Clock::now() + 1h, cancel.get_token()});
    EXPECT_EQ(result.stats.stop, StopReason::budget);
    EXPECT_TRUE(result.candidates.empty());
  }
}

TEST_F(AppProbeTest, TheScanDeadlineBoundsEveryCallOfTheHarvestOnly) {
  const ScanDeadline deadline{ScanDeadline::Clock::now() + 1h, {}};
  harvest(entry(true, {window}, false, false), deadline);
  using Deadlines = std::vector<std::optional<ScanDeadline::Clock::time_point>>;
  // Set once before the first call and cleared at the end. Left in place, the deadline would also
  // limit later calls that have nothing to do with the scan, such as acting on a slot.
  EXPECT_EQ(ax.callDeadlines, (Deadlines{deadline.at, std::nullopt}));
}

TEST_F(AppProbeTest, WindowPairingAsksForAllWindowNumbersAtOnceAndStopsAtTheDeadline) {
  // An application listing thousands of windows.
  std::vector<AXElement> windows;
  for (int i = 0; i < 5000; ++i) {
    // Numbers 1000 to 5999, none of which is the 10 being looked for; the matching window comes
    // last, so the whole list has to be paired.
    windows.push_back(el("w" + std::to_string(i)));
    ax.node(windows.back()).window = WindowID(1000 + i);
  }
  windows.push_back(el("window"));
  ax.set(app, AXAttribute::windows, AXValue{windows});
  auto asked = [&](std::string_view operation) {
    return std::count_if(ax.calls.begin(), ax.calls.end(),
                         [&](const auto& c) { return c.operation == operation; });
  };
  const AppHarvest result = harvest(entry(false, {window}, false, false));
  EXPECT_EQ(result.stats.roots, std::vector<std::string>{"window:10"});
  // One request for all the numbers instead of one per window, which for 5001 windows would cost
  // 5001 round trips.
  EXPECT_EQ(asked("windowNumbers"), 1);
  EXPECT_EQ(asked("windowNumber"), 0);

  // The deadline passing while the window list is read: nothing is paired.
  ax.calls.clear();
  std::stop_source cancel;
  ax.onCall = [&](const FakeAccessibility::Call& call) {
    if (call.name == AXAttribute::windows) cancel.request_stop();
  };
  const AppHarvest late =
      harvest(entry(false, {window}, false, false), {ScanDeadline::Clock::now() + 1h, cancel.get_token()});
  EXPECT_EQ(late.stats.stop, StopReason::budget);
  EXPECT_EQ(asked("windowNumbers") + asked("windowNumber"), 0);
}

TEST_F(AppProbeTest, TheNodeBudgetIsSharedByAllRoots) {
  // The menu bar root reads 3 nodes; 2 remain for the window.
  config.maxNodesPerApp = 5;
  const AppHarvest result = harvest(entry(true, {window}, false, false));
  EXPECT_EQ(result.stats.roots, (std::vector<std::string>{"menuBar", "window:10"}));
  EXPECT_EQ(result.stats.nodesRead, 5);
  EXPECT_EQ(result.stats.stop, StopReason::nodeLimit);
  EXPECT_EQ(result.candidates.size(), 3u);
}

TEST_F(AppProbeTest, AnEmptyWebAreaFlipsTheWebSwitch) {
  setElement(el("web"), "AXWebArea", GlobalRect{100, 140, 300, 160});
  // The web area's content is asked for by a search, and an empty answer is the sign that the
  // application has not built its page yet.
  ax.node(el("web")).searchResult = AXValue{std::vector<AXElement>{}};
  ax.set(el("window"), AXAttribute::children, AXValue{std::vector<AXElement>{el("web")}});
  ax.node(app).setResults = {{"AXEnhancedUserInterface", AXError::success},
                             {"AXManualAccessibility", AXError::success}};
  const AppHarvest result = harvest(entry(false, {window}, false, false));
  EXPECT_EQ(result.stats.webAreaResults, std::vector<int>{0});
  EXPECT_EQ(result.stats.webFlags,
            (std::map<std::string, std::string>{{"AXEnhancedUserInterface", "set true"},
                                                {"AXManualAccessibility", "set true"}}));

  // Without an empty web area the switch stays untouched.
  ax.writes.clear();
  const AppHarvest plain = harvest(entry(true, {}, false, false));
  EXPECT_TRUE(plain.stats.webFlags.empty());
  EXPECT_TRUE(ax.writes.empty());
}

/// The window of the fixture with a menu bar of its own: File open as a popup
/// (window 20) hanging from it, Edit closed (its items off every display), and
/// a combo box whose list would cover it.
class PopupProbeTest : public AppProbeTest {
 protected:
  // Runs after the base constructor has built the plain application and overwrites parts of it. A
  // test of this class that called build again would lose the menus. File and Edit now hang from
  // the window's own bar.
  PopupProbeTest() {
    setElement(el("window"), "AXWindow", window.bounds, {el("bar"), el("ok"), el("combo")});
    setElement(el("bar"), "AXMenuBar", GlobalRect{100, 100, 300, 20}, {el("file"), el("edit")});
    setElement(el("file"), "AXMenuBarItem", GlobalRect{100, 100, 40, 20},
               {el("alpha"), el("beta"), el("recent")});
    setElement(el("alpha"), "AXMenuItem", GlobalRect{100, 120, 120, 20});
    setElement(el("beta"), "AXMenuItem", GlobalRect{100, 140, 120, 20});
    setElement(el("recent"), "AXMenuItem", GlobalRect{100, 160, 120, 20}, {el("older")});
    setElement(el("older"), "AXMenuItem", GlobalRect{220, 160, 100, 20});
    setElement(el("edit"), "AXMenuBarItem", GlobalRect{140, 100, 40, 20}, {el("undo")});
    setElement(el("undo"), "AXMenuItem", GlobalRect{-2147483648.0, -2147483648.0, 100, 20});
    // The items at y = 200 and 220 lie where the list is really shown, while its menu reports y =
    // 190 to 195. Matching by the menu's frame alone would therefore miss the list.
    setElement(el("combo"), "AXPopUpButton", GlobalRect{250, 200, 100, 20}, {el("list")});
    // The list's menu reports a strip above the list it shows.
    setElement(el("list"), "AXMenu", GlobalRect{250, 190, 100, 5}, {el("one"), el("two")});
    setElement(el("one"), "AXMenuItem", GlobalRect{250, 200, 100, 20});
    setElement(el("two"), "AXMenuItem", GlobalRect{250, 220, 100, 20});
  }

  // Only the layer tells a popup from an ordinary window here.
  static WindowInfo popup(uint32_t id, GlobalRect bounds) {
    WindowInfo w = windowInfo(id, bounds);
    w.layer = WindowLayer::popUpMenu;
    return w;
  }

  /// Harvests with `popups` open in front of the window.
  AppHarvest harvestWith(std::vector<WindowInfo> popups) {
    // The popups come before the window, as front to back order requires. They are copied here
    // because they are moved into the scan afterwards.
    snapshot.windows = popups;
    snapshot.windows.push_back(window);
    AppScan scan = entry(false, {window}, false, false);
    scan.popups = std::move(popups);
    return harvest(scan);
  }

  /// The paths found on `surface`, in order.
  std::vector<std::string> foundOn(const AppHarvest& result, const Surface& surface) const {
    std::vector<std::string> paths;
    // Looks slots up in the current probe, so the result passed in must be from the latest
    // harvest.
    for (const auto& c : result.candidates) {
      if (c.surface == surface)
        paths.push_back(probe->slots()[static_cast<std::size_t>(c.target.slot)].element.path);
    }
    return paths;
  }

  // Starts at File's lower left corner, (100, 100 + 20), and is as high as File's three items of
  // 20.
  const WindowInfo fileMenu = popup(20, {100, 120, 120, 60});
};

TEST_F(PopupProbeTest, AnOpenMenusItemsAreFoundBelowItsOpenerOnThePopupsSurface) {
  // Edit's lower left corner is (140, 120), away from the popup's at (100, 120), so Edit is not
  // asked for its items.
  const AppHarvest result = harvestWith({fileMenu});
  EXPECT_EQ(foundOn(result, Surface::popup(WindowID(20))),
            (std::vector<std::string>{"/alpha", "/beta", "/recent"}));
  EXPECT_EQ(result.stats.roots, (std::vector<std::string>{"window:10", "popupOpener"}))
      << "only the opener whose corner meets the popup is asked";
  // Raising the window could close the menu before its item is reached, so slots on a popup carry
  // no window.
  for (const auto& slot : probe->slots()) {
    if (!slot.surface.isPopup()) continue;
    EXPECT_EQ(slot.window, std::nullopt) << slot.element.path << ": nothing to raise";
  }
  // Without a popup, menus stay closed: their items are not read at all.
  EXPECT_EQ(foundOn(harvestWith({}), Surface::popup(WindowID(20))), std::vector<std::string>{});
}

TEST_F(PopupProbeTest, ASubmenuIsFoundBelowTheItemThatOpenedIt) {
  // Starts at the upper right corner of the item that opened it: 100 + 120 = 220, at the item's
  // own y of 160. The submenu is listed before its parent menu since it lies in front.
  const WindowInfo submenu = popup(21, {220, 160, 100, 20});
  const AppHarvest result = harvestWith({submenu, fileMenu});
  EXPECT_EQ(foundOn(result, Surface::popup(WindowID(20))),
            (std::vector<std::string>{"/alpha", "/beta", "/recent"}));
  EXPECT_EQ(foundOn(result, Surface::popup(WindowID(21))), std::vector<std::string>{"/older"});
}

TEST_F(PopupProbeTest, AListCoveringItsComboBoxIsFoundThoughItsMenuReportsAnotherFrame) {
  // Starts at the combo box's own upper left corner and is twice as high, so it covers the box
  // instead of hanging below it.
  const WindowInfo list = popup(22, {250, 200, 100, 40});
  const AppHarvest result = harvestWith({list});
  EXPECT_EQ(foundOn(result, Surface::popup(WindowID(22))), (std::vector<std::string>{"/one", "/two"}));
  // The combo box itself, under its list, is still a candidate of the window
  // here; the scan's visibility filter drops it.
  EXPECT_EQ(foundOn(result, Surface::window(WindowID(10))),
            (std::vector<std::string>{"/ok", "/combo", "/file", "/edit"}));
}

TEST_F(PopupProbeTest, APopupThatIsAnAccessibleWindowIsWalkedUnderItsBounds) {
  // A context menu: a window of the application of its own, found by frame.
  const WindowInfo context = popup(23, {500, 500, 100, 40});
  ax.set(app, AXAttribute::windows, AXValue{std::vector<AXElement>{el("window"), el("context")}});
  setElement(el("context"), "AXWindow", context.bounds, {el("contextMenu")});
  // Without a number the popup can only be paired by its frame.
  ax.node(el("context")).window = WindowID(0);
  setElement(el("contextMenu"), "AXMenu", context.bounds, {el("cut"), el("paste"), el("elsewhere")});
  setElement(el("cut"), "AXMenuItem", GlobalRect{500, 500, 100, 20});
  setElement(el("paste"), "AXMenuItem", GlobalRect{500, 520, 100, 20});
  // Lies outside the popup, which spans 500 to 600 across and 500 to 540 down, so clipping to the
  // popup's bounds drops it.
  setElement(el("elsewhere"), "AXMenuItem", GlobalRect{700, 700, 100, 20});
  const AppHarvest result = harvestWith({context});
  EXPECT_EQ(foundOn(result, Surface::popup(WindowID(23))), (std::vector<std::string>{"/cut", "/paste"}));
  EXPECT_EQ(result.stats.roots, (std::vector<std::string>{"window:10", "popup:23"}));
}

TEST_F(AppProbeTest, WebContentStillBeingBuiltIsWaitedForInTheSameScan) {
  using enum WebContentPending;
  struct Case {
    std::string_view name;
    WebContentPending pending;
    /// How many answers say it is still pending.
    int pendingAnswers;
    /// The web area is there from the start, without a frame, and so is its
    /// link.
    bool framesLate;
    /// What the web area's search lists.
    std::vector<std::string> listed;
    std::vector<std::string> paths;
    // Walks after the first. The page turns up at the third read of the window, so a case that
    // waits for it needs two.
    int rewalks;
  };
  const Case cases[] = {
      {"not building: read once", nothing, 0, false, {"link"}, {"/ok", "/cancel"}, 0},
      {"building: read until the web area is there", content, 100, false, {"link"}, {"/ok", "/link"}, 2},
      {"built before the web area came: no more reads", content, 2, false, {"link"}, {"/ok", "/cancel"}, 1},
      {"framing: read until the page has labels", frames, 100, true, {"link"}, {"/ok", "/link"}, 2},
      {"framing an empty page: read until it is framed", frames, 100, true, {}, {"/ok"}, 2},
      {"framing, no page in the window: read once", frames, 100, false, {"link"}, {"/ok", "/cancel"}, 0},
  };
  // An application that keeps building and never shows a web area is waited
  // for no longer than it may take; the last whole walk stands.
  build();
  ax.webContentPending = [](const AXElement&) { return content; };
  const AppHarvest never = harvest(entry(false, {window}, false, false));
  // Still two and not a multiple of it: each repeated walk replaces what the walk before it found.
  EXPECT_EQ(never.candidates.size(), 2u);
  EXPECT_EQ(never.stats.stop, std::nullopt);
  EXPECT_GT(never.stats.webContentRewalks, 0);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    // The application builds its web area, or frames its link, while it is
    // being read: the third read of the window's children finds it done.
    const GlobalRect linkFrame{110, 150, 50, 20};
    const GlobalRect webFrame{100, 140, 300, 160};
    setElement(el("web"), "AXWebArea", c.framesLate ? std::nullopt : std::optional(webFrame));
    setElement(el("link"), "AXLink", c.framesLate ? std::nullopt : std::optional(linkFrame));
    std::vector<AXElement> listed;
    for (const std::string& name : c.listed) listed.push_back(el(name));
    // The link is reached through this search and not as a child of the web area; an empty list
    // plays a page without labels.
    ax.node(el("web")).searchResult = AXValue{listed};
    const AXValue withWebArea{std::vector<AXElement>{el("ok"), el("web")}};
    // A page that only lacks its frames is in the window from the start. In the other cases it
    // appears there later, or not at all if the reads stop before the third.
    if (c.framesLate) ax.set(el("window"), AXAttribute::children, withWebArea);
    int windowReads = 0;
    ax.onCall = [&](const FakeAccessibility::Call& call) {
      // The name is searched for the attribute instead of compared with it, so a request that
      // names several attributes at once is counted too.
      if (call.element != el("window") || call.name.find("AXChildren") == std::string::npos) return;
      // Acts on exactly the third read, so the change is made once and that same read already sees
      // it.
      if (++windowReads != 3) return;
      if (c.framesLate) {
        setElement(el("web"), "AXWebArea", webFrame);
        setElement(el("link"), "AXLink", linkFrame);
      } else {
        ax.set(el("window"), AXAttribute::children, withWebArea);
      }
    };
    int answers = 0;
    ax.webContentPending = [&](const AXElement& application) {
      EXPECT_EQ(application, app);
      // With 2, the first two answers say pending and the third says nothing more is coming. 100
      // is far more than any case uses up, so there only the page's arrival ends the waiting.
      return answers++ < c.pendingAnswers ? c.pending : nothing;
    };
    const AppHarvest result = harvest(entry(false, {window}, false, false));
    // The web area, once framed, is a scrollable area besides.
    std::vector<std::string> paths;
    std::vector<std::string> areas;
    for (const Candidate<ElementRef>& found : result.candidates) {
      const std::string& path = probe->slots()[static_cast<std::size_t>(found.target.slot)].element.path;
      (found.scrollable ? areas : paths).push_back(path);
    }
    EXPECT_EQ(paths, c.paths);
    // Empty in the cases where no web area is found; nothing but the web area may turn up as
    // scrollable.
    EXPECT_TRUE(areas.empty() || areas == std::vector<std::string>{"/web"});
    EXPECT_EQ(result.stats.webContentRewalks, c.rewalks);
    // Walking the window again must not list it as a root a second time.
    EXPECT_EQ(result.stats.roots, std::vector<std::string>{"window:10"});
    EXPECT_EQ(result.stats.stop, std::nullopt);
  }
}

TEST_F(AppProbeTest, DroppingTheLastReferenceReleasesTheProbe) {
  AppHarvest result = harvest(entry(true, {}, false, false));
  // Watches the probe without keeping it alive.
  std::weak_ptr<AppProbe> weak = probe;
  probe.reset();
  // Each candidate's target holds a shared reference to the probe, so the slots stay usable for as
  // long as a label may still be chosen. Clearing the candidates drops the last one, which also
  // shows that the lane keeps none.
  EXPECT_FALSE(weak.expired());
  result.candidates.clear();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace glintkey
