#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/scan/AppProbe.h"
#include "app/scan/ScanCommand.h"
#include "app/scan/Scanner.h"
#include "automation/AutomationJson.h"
#include "tests/support/FakeAccessibility.h"
#include "tests/support/FakeDesktop.h"

namespace glintkey {
namespace {

using testing::FakeAccessibility;
using namespace std::chrono_literals;

/// What the lanes did, gathered from all of them.
struct LaneLog {
  // Held by the lane threads for each access to the fields below, since several lanes log at once.
  std::mutex mutex;
  /// Thread name -> the pids read there, in order.
  std::map<std::string, std::vector<int32_t>> pidsByThread;
  /// How long looking an application up takes, by pid.
  std::map<int32_t, std::chrono::milliseconds> delays;
  /// Thread name -> the call deadlines set there, in order.
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> deadlinesByThread;
  // One startScanOf call. The bus name identifies the application, because addApp derives it from
  // the pid: 101 becomes ":1.101".
  struct StartedAhead {
    std::string thread;
    std::string bus;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<StartedAhead> startedAhead;
};

std::string threadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

/// One lane's context: a copy of the shared fake tree that notes which lane
/// reads which application and can be slow for some.
class LoggingAccessibility final : public Accessibility {
 public:
  // The tree is taken by value so that lanes do not share one fake. The log is held by reference
  // and has to outlive the lanes.
  LoggingAccessibility(FakeAccessibility tree, LaneLog& log) : fake_(std::move(tree)), log_(log) {}

  AXElement applicationElement(PID pid) override {
    std::chrono::milliseconds delay{0};
    {
      std::lock_guard lock(log_.mutex);
      log_.pidsByThread[threadName()].push_back(pid.raw());
      if (auto d = log_.delays.find(pid.raw()); d != log_.delays.end()) delay = d->second;
    }
    std::this_thread::sleep_for(delay);
    return fake_.applicationElement(pid);
  }
  bool isProcessTrusted() override { return fake_.isProcessTrusted(); }
  void requestTrust() override { fake_.requestTrust(); }
  void setSystemWideMessagingTimeout(float s) override { fake_.setSystemWideMessagingTimeout(s); }
  void setMessagingTimeout(const AXElement& a, float s) override { fake_.setMessagingTimeout(a, s); }
  AXResult<AXValue> copyAttributeValue(const AXElement& e, std::string_view a) override {
    return fake_.copyAttributeValue(e, a);
  }
  AXResult<std::vector<AXValue>> copyMultipleAttributeValues(const AXElement& e,
                                                             std::span<const std::string_view> a) override {
    return fake_.copyMultipleAttributeValues(e, a);
  }
  AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& e, std::string_view a,
                                                    const AXSearchPredicate& p) override {
    return fake_.copyParameterizedAttributeValue(e, a, p);
  }
  AXResult<std::vector<std::string>> copyActionNames(const AXElement& e) override {
    return fake_.copyActionNames(e);
  }
  AXResult<void> performAction(const AXElement& e, std::string_view a) override {
    return fake_.performAction(e, a);
  }
  AXResult<void> setAttributeValue(const AXElement& e, std::string_view a, bool v) override {
    return fake_.setAttributeValue(e, a, v);
  }
  AXResult<WindowID> windowNumber(const AXElement& w) override { return fake_.windowNumber(w); }
  void setCallDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override {
    if (!deadline) return;
    std::lock_guard lock(log_.mutex);
    log_.deadlinesByThread[threadName()].push_back(*deadline);
  }
  void startScanOf(const AXElement& application, std::chrono::steady_clock::time_point deadline) override {
    std::lock_guard lock(log_.mutex);
    log_.startedAhead.push_back({threadName(), application.bus, deadline});
  }

 private:
  FakeAccessibility fake_;
  LaneLog& log_;
};

WindowDescription describe(uint32_t number, int32_t pid, GlobalRect bounds) {
  return {{"kCGWindowNumber", int64_t{number}},
          {"kCGWindowOwnerPID", int64_t{pid}},
          {"kCGWindowLayer", int64_t{0}},
          {"kCGWindowBounds",
           LooseMap{{"X", bounds.x}, {"Y", bounds.y}, {"Width", bounds.width}, {"Height", bounds.height}}}};
}

class ScannerTest : public ::testing::Test {
 protected:
  ScannerTest() {
    // The screen is wide enough for the longest row: the ninth window of addRow starts at x 1610
    // and ends at 1760. Pid 1 is this program, which addRow's pids from 101 up never collide with.
    desktop.screens = {Display{DisplayID(1), GlobalRect{0, 0, 2000, 1000}}};
    desktop.self = PID(1);
    // Long enough that the budget plays no part unless a test lowers it.
    config.scanBudget = 10s;
  }

  /// An application with one window holding one button at `button`.
  void addApp(int32_t pid, uint32_t window, GlobalRect bounds, GlobalRect button) {
    // Descriptions are listed front to back, so an application added earlier lies in front of
    // those added later.
    desktop.windows.push_back(describe(window, pid, bounds));
    const std::string bus = ":1." + std::to_string(pid);
    const AXElement app{bus, "/root"}, win{bus, "/window"}, ok{bus, "/ok"};
    tree.applications[pid] = app;
    tree.set(app, AXAttribute::role, AXValue{std::string("AXApplication")});
    tree.set(app, AXAttribute::windows, AXValue{std::vector<AXElement>{win}});
    // The window number ties the accessibility window to its description in the desktop's list;
    // both must carry the same one.
    tree.node(win).window = WindowID(window);
    setFacts(win, "AXWindow", bounds);
    tree.set(win, AXAttribute::children, AXValue{std::vector<AXElement>{ok}});
    setFacts(ok, "AXButton", button);
  }

  void setFacts(const AXElement& e, std::string role, GlobalRect frame) {
    tree.set(e, AXAttribute::role, AXValue{std::move(role)});
    tree.set(e, AXAttribute::position, AXValue{AXPoint{frame.x, frame.y}});
    tree.set(e, AXAttribute::size, AXValue{AXSize{frame.width, frame.height}});
  }

  /// `count` applications side by side, pids 101, 102, ...
  void addRow(int count) {
    for (int i = 0; i < count; ++i) {
      // Windows 150 wide at steps of 200 leave gaps of 50, so none covers another's button. For i
      // = 2 this gives pid 103, window 1003 at x 410 and its button at x 420.
      const double x = 10 + 200.0 * i;
      addApp(101 + i, static_cast<uint32_t>(1001 + i), {x, 100, 150, 100}, {x + 10, 110, 50, 20});
    }
  }

  /// Runs the scan on a worker thread while this thread serves the own
  /// process's lane through a queue pumped by hand.
  ScanReport scan(std::stop_token cancellation = {}) {
    // New lanes for each call, so no lane assignment carries over from an earlier scan. A test
    // that needs such memory makes its own Lanes and calls scanWith.
    Lanes lanes(laneContext(), ownLane);
    Scanner scanner(config, desktop, lanes);
    return scanWith(scanner, cancellation);
  }

  AccessibilityFactory laneContext() {
    return [this] { return std::make_unique<LoggingAccessibility>(tree, log); };
  }

  ScanReport scanWith(Scanner& scanner, std::stop_token cancellation = {}) {
    std::optional<ScanReport> report;
    std::atomic<bool> done{false};
    // The scan needs a thread of its own: it waits for the lanes, and jobs for the own lane run
    // only while the test thread pumps them. Called directly from here, a scan that includes this
    // program would wait for itself.
    std::thread job([&] {
      report = scanner.scan(running, cancellation);
      // Set after the report is stored, since it ends the pumping below. The join then comes
      // before the report is moved out.
      done = true;
    });
    ownLane.runUntil([&] { return done.load(); });
    job.join();
    return std::move(*report);
  }

  static std::vector<int32_t> pidsOf(const ScanReport& report) {
    std::vector<int32_t> pids;
    for (const auto& app : report.stats.apps) pids.push_back(app.pid.raw());
    return pids;
  }

  FakeDesktop desktop;
  FakeAccessibility tree;
  LaneLog log;
  ManualExecutor ownLane;
  HintConfig config = HintConfig::standard();
  RunningApps running;
};

TEST_F(ScannerTest, AnEmptyPlanGivesAnEmptyReport) {
  const ScanReport report = scan();
  EXPECT_TRUE(report.candidates.empty());
  EXPECT_TRUE(report.stats.apps.empty());
  EXPECT_EQ(report.stats.candidatesBeforeOcclusion, 0);
  EXPECT_EQ(report.stats.candidates, 0);
}

// With six heavy lanes, application i counted from 0 goes to lane i mod 6: 101 to 106 fill lanes 0
// to 5, then 107, 108 and 109 wrap round to 0, 1 and 2. The light lanes stay unused because each
// application has a window.
TEST_F(ScannerTest, ApplicationsShareTheHeavyLanesInPlanOrder) {
  addRow(9);
  const ScanReport report = scan();
  EXPECT_EQ(report.stats.candidates, 9);
  // Thread names are the lane labels without their "glintkey." prefix.
  EXPECT_EQ(log.pidsByThread["ax.heavy.0"], (std::vector<int32_t>{101, 107}));
  EXPECT_EQ(log.pidsByThread["ax.heavy.2"], (std::vector<int32_t>{103, 109}));
  EXPECT_EQ(log.pidsByThread["ax.heavy.5"], (std::vector<int32_t>{106}));
  EXPECT_FALSE(log.pidsByThread.contains("ax.light.0"));
}

TEST_F(ScannerTest, ReportsAreInPidOrderWhateverOrderTheLanesFinish) {
  addRow(4);
  // The lowest pids finish last.
  log.delays = {{101, 60ms}, {102, 30ms}};
  const ScanReport report = scan();
  EXPECT_EQ(pidsOf(report), (std::vector<int32_t>{101, 102, 103, 104}));
  ASSERT_EQ(report.candidates.size(), 4u);
  for (std::size_t i = 0; i < report.candidates.size(); ++i)
    EXPECT_EQ(report.candidates[i].pid, PID(101 + static_cast<int32_t>(i)));
}

TEST_F(ScannerTest, ACancelledScanReturnsEveryApplicationOutOfBudget) {
  addRow(3);
  std::stop_source cancel;
  // Requested before the scan begins, so the result does not depend on how far the lanes got. The
  // planned applications still have to appear in the report.
  cancel.request_stop();
  const ScanReport report = scan(cancel.get_token());
  EXPECT_EQ(pidsOf(report), (std::vector<int32_t>{101, 102, 103}));
  for (const AppScanStats& app : report.stats.apps) {
    SCOPED_TRACE(app.pid.raw());
    EXPECT_EQ(app.stop, StopReason::budget);
    EXPECT_TRUE(app.roots.empty());
  }
  EXPECT_TRUE(report.candidates.empty());
}

TEST_F(ScannerTest, ASlowApplicationRunsOutOfTimeAloneAndTheOthersAreRead) {
  addRow(3);
  // Room enough for the quick ones on a slow machine (a sanitizer build
  // under load took over 40 ms).
  config.scanBudget = 200ms;
  // Twice the budget, so 102 is late however fast the rest goes. With three applications each has
  // a heavy lane to itself, and the sleep holds up neither 101 nor 103.
  log.delays = {{102, 400ms}};
  const ScanReport report = scan();
  ASSERT_EQ(report.stats.apps.size(), 3u);
  EXPECT_EQ(report.stats.apps[0].stop, std::nullopt);
  EXPECT_EQ(report.stats.apps[1].stop, StopReason::budget);
  EXPECT_EQ(report.stats.apps[2].stop, std::nullopt);
  EXPECT_EQ(report.stats.candidates, 2);
}

TEST_F(ScannerTest, TheOcclusionFilterRunsOnTheMergedCandidates) {
  // 200's window lies in front of 300's and hides the centre of 300's button,
  // though not the whole button, so only the final filter drops it.
  addApp(200, 2, {0, 0, 100, 100}, {10, 10, 50, 20});
  // This button spans x 60 to 120 with its centre at (90, 70). The window in front ends at x 100,
  // so it covers the centre and leaves the last 20 visible.
  addApp(300, 3, {50, 50, 200, 200}, {60, 60, 60, 20});
  const ScanReport report = scan();
  EXPECT_EQ(report.stats.candidatesBeforeOcclusion, 2);
  EXPECT_EQ(report.stats.candidates, 1);
  ASSERT_EQ(report.candidates.size(), 1u);
  EXPECT_EQ(report.candidates[0].pid, PID(200));
  EXPECT_GE(report.stats.duration, report.stats.apps[0].duration);
}

TEST_F(ScannerTest, ThisProgramIsReadOnItsOwnLane) {
  addApp(1, 5, {10, 100, 150, 100}, {20, 110, 50, 20});
  addApp(150, 6, {300, 100, 150, 100}, {310, 110, 50, 20});
  const ScanReport report = scan();
  EXPECT_EQ(report.stats.candidates, 2);
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  EXPECT_EQ(log.pidsByThread[name], std::vector<int32_t>{1});
  // This program takes up no heavy lane, so 150 still gets the first one although it was added
  // second.
  EXPECT_EQ(log.pidsByThread["ax.heavy.0"], std::vector<int32_t>{150});
}

TEST_F(ScannerTest, WhatTheLastScanReadInFullIsStartedAheadOnItsLaneUnderTheNextScansDeadline) {
  addRow(2);
  // This program is read on its own lane and never started ahead.
  addApp(1, 5, {10, 300, 150, 100}, {20, 310, 50, 20});
  // Shared by all the scans below, each of which has a new Scanner: the lanes are what carries the
  // first scan's knowledge over to the next.
  Lanes lanes(laneContext(), ownLane);
  {
    Scanner first(config, desktop, lanes);
    scanWith(first);
  }
  EXPECT_TRUE(log.startedAhead.empty()) << "nothing was read before the first scan";
  // Started by the caller before it learns the running applications, or by
  // the scan itself.
  for (const bool byCaller : {true, false}) {
    SCOPED_TRACE(byCaller ? "started by the caller" : "started by the scan");
    // Both logs are emptied so that a round sees its own entries; a deadline left from the scan
    // before would break the comparison with a single one below.
    log.startedAhead.clear();
    log.deadlinesByThread.clear();
    Scanner scanner(config, desktop, lanes);
    if (byCaller) scanner.startAhead();
    EXPECT_EQ(scanWith(scanner).stats.candidates, 3);
    std::map<std::string, std::string> busByThread;
    for (const auto& started : log.startedAhead) {
      busByThread[started.thread] = started.bus;
      // The scan's read of it set the very deadline it was started under.
      EXPECT_EQ(log.deadlinesByThread[started.thread], std::vector{started.deadline}) << started.bus;
    }
    // Pid 1 would show up here as ":1.1" if this program were started ahead. Its button is still
    // among the three candidates, so it was read.
    EXPECT_EQ(busByThread,
              (std::map<std::string, std::string>{{"ax.heavy.0", ":1.101"}, {"ax.heavy.1", ":1.102"}}));
  }
}

TEST_F(ScannerTest, TheReportBecomesOneJsonObjectWithTheWireStatistics) {
  addApp(200, 2, {0, 0, 100, 100}, {10, 10, 50, 20});
  addApp(300, 3, {300, 0, 100, 100}, {310, 10, 50, 20});
  ScanReport report = scan();
  report.stats.apps[1].stop = StopReason::nodeLimit;

  const ScanDump dump = ScanDumps::scanDump(report.stats);
  EXPECT_EQ(dump.nodesRead, report.stats.apps[0].nodesRead + report.stats.apps[1].nodesRead);
  EXPECT_EQ(dump.candidates, 2);
  ASSERT_EQ(dump.apps.size(), 2u);
  EXPECT_EQ(dump.apps[0].roots, std::vector<std::string>{"window:2"});
  EXPECT_EQ(dump.apps[0].stop, std::nullopt);
  EXPECT_EQ(dump.apps[1].stop, "nodeLimit");

  auto json = scanReportJson(report);
  ASSERT_TRUE(json);
  EXPECT_EQ(
      *json,
      R"({"candidates":[{"frame":{"height":20.0,"width":50.0,"x":10.0,"y":10.0},"pid":200,"role":"push button",)"
      R"("surface":"window"},{"frame":{"height":20.0,"width":50.0,"x":310.0,"y":10.0},"pid":300,)"
      R"("role":"push button","surface":"window"}],"stats":)" +
          *encode(dump) + "}");

  report.candidates[0].frame.x = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(scanReportJson(report));
}

TEST(ScanDumpsTest, SurfacesUseTheSnapshotTexts) {
  EXPECT_EQ(ScanDumps::surfaceText(Surface::window(WindowID(7))), "window");
  EXPECT_EQ(ScanDumps::surfaceText(Surface::menuBar()), "menuBar");
  EXPECT_EQ(ScanDumps::surfaceText(Surface::statusItem()), "statusItem");
  EXPECT_EQ(ScanDumps::surfaceText(Surface::dock()), "panel");
}

// The program's own objects are answered on the toolkit's main loop, so the
// lane that reads them must be a thread other than the one that posts.
TEST(WorkerThreadExecutorTest, RunsJobsInOrderOffThePostingThread) {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  {
    WorkerThreadExecutor executor;
    for (int i = 0; i < 5; ++i) {
      // The index is captured by value because a job may run after the loop has moved on. The
      // other captures are references to variables declared outside the block, which outlive the
      // executor.
      executor.post([&, i] {
        std::lock_guard lock(mutex);
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  }  // the destructor lets the queue finish
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  ASSERT_EQ(threads.size(), 5u);
  // One thread for all five jobs, and not this one.
  for (const auto& id : threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, threads.front());
  }
}

}  // namespace
}  // namespace glintkey
