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
  AppProbeTest() { build(); }

  void build() {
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

  void setElement(const AXElement& e, std::string role, std::optional<GlobalRect> frame,
                  std::vector<AXElement> children = {}) {
    ax.set(e, AXAttribute::role, AXValue{std::move(role)});
    if (frame) {
      ax.set(e, AXAttribute::position, AXValue{AXPoint{frame->x, frame->y}});
      ax.set(e, AXAttribute::size, AXValue{AXSize{frame->width, frame->height}});
    }
    if (!children.empty()) ax.set(e, AXAttribute::children, AXValue{std::move(children)});
  }

  AppHarvest harvest(const AppScan& entry, ScanDeadline deadline = {}) {
    probe = AppProbe::make(appPID, lane, config);
    return probe->harvest(ax, entry, snapshot, displays, selfPID, deadline);
  }

  static AppScan entry(bool menuBar, std::vector<WindowInfo> windows, bool statusItems, bool dock) {
    AppScan scan(appPID);
    scan.menuBar = menuBar;
    scan.windows = std::move(windows);
    scan.statusItems = statusItems;
    scan.dock = dock;
    return scan;
  }

  FakeAccessibility ax;
  InlineLane lane{ax};
  HintConfig config = HintConfig::standard();
  WindowInfo window = windowInfo(10, {100, 100, 300, 200});
  WindowSnapshot snapshot;
  std::vector<Display> displays = {Display{DisplayID(1), screen}};
  std::shared_ptr<AppProbe> probe;
};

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
    EXPECT_EQ(slot.hitPoint, c.frame.center());
  }
  EXPECT_EQ(result.candidates[0].surface, Surface::menuBar());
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
  EXPECT_EQ(result.candidates[0].frame, (GlobalRect{380, 110, 20, 20}));
}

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
  ax.timeouts.clear();
  harvest(entry(false, {}, true, true));
  EXPECT_TRUE(ax.timeouts.empty());
}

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
    build();
    ax.set(app, c.attribute, fail(c.error));
    const AppHarvest result = harvest(entry(true, {window}, true, true));
    EXPECT_EQ(result.stats.stop, c.stop);
    EXPECT_EQ(result.stats.roots, c.roots);
  }
}

TEST_F(AppProbeTest, ADeadlinePassedBeforeTheFirstRootWalksNothing) {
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
  const AppHarvest result =
      harvest(entry(true, {window}, false, false), {ScanDeadline::Clock::now() + 1h, cancel.get_token()});
  EXPECT_EQ(result.stats.stop, StopReason::budget);
  EXPECT_TRUE(result.candidates.empty());
}

TEST_F(AppProbeTest, OfTwoWindowsWithTheSameNumberTheLaterCounts) {
  setElement(el("older"), "AXWindow", window.bounds, {el("cancel")});
  ax.node(el("older")).window = WindowID(10);
  ax.set(app, AXAttribute::windows, AXValue{std::vector<AXElement>{el("older"), el("window")}});
  const AppHarvest result = harvest(entry(false, {window}, false, false));
  ASSERT_EQ(result.candidates.size(), 2u);
  EXPECT_EQ(probe->slots()[0].window, el("window"));
}

TEST_F(AppProbeTest, UnnumberedWindowsPairByFrame) {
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
    const std::string name = call.element == app ? call.name : "";
    const bool late = (call.element == app || call.element == el("ok")) &&
                      answeredLate.insert({call.element.path, name}).second;
    ax.node(call.element).failure = late ? std::optional(AXError::cannotComplete) : std::nullopt;
  };
  const AppHarvest result =
      harvest(entry(true, {window}, true, false), {ScanDeadline::Clock::now() + 1h, {}});
  EXPECT_EQ(result.stats.stop, std::nullopt);
  EXPECT_EQ(result.stats.roots, (std::vector<std::string>{"menuBar", "window:10", "statusItems"}));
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
  EXPECT_EQ(ax.callDeadlines, (Deadlines{deadline.at, std::nullopt}));
}

TEST_F(AppProbeTest, WindowPairingAsksForAllWindowNumbersAtOnceAndStopsAtTheDeadline) {
  // An application listing thousands of windows.
  std::vector<AXElement> windows;
  for (int i = 0; i < 5000; ++i) {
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

TEST_F(AppProbeTest, DroppingTheLastReferenceReleasesTheProbe) {
  AppHarvest result = harvest(entry(true, {}, false, false));
  std::weak_ptr<AppProbe> weak = probe;
  probe.reset();
  EXPECT_FALSE(weak.expired());
  result.candidates.clear();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace glintkey
