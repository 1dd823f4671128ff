#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/scan/Lanes.h"
#include "app/scan/WarmUps.h"
#include "tests/support/FakeAccessibility.h"

namespace glintkey {
namespace {

using testing::FakeAccessibility;

constexpr PID self{1};

// Having a window is what puts an application on a heavy lane; the window's contents are left at
// their defaults.
AppScan withWindow(int32_t pid) {
  AppScan app{PID(pid)};
  app.windows.push_back(WindowInfo{});
  return app;
}

// With status items and no window, an application goes to a light lane.
AppScan statusItemsOnly(int32_t pid) {
  AppScan app{PID(pid)};
  app.statusItems = true;
  return app;
}

TEST(LanesAssign, AnApplicationKeepsItsLaneUntilItsProcessIsForgotten) {
  ManualExecutor ownLane;
  Lanes lanes([] { return std::make_unique<FakeAccessibility>(); }, ownLane);
  EXPECT_EQ(lanes.assign(std::vector{withWindow(101), withWindow(102), withWindow(103)}, self),
            (std::vector{ScanLane::heavy(0), ScanLane::heavy(1), ScanLane::heavy(2)}));
  // A new application in front of the others takes the first free lane;
  // the others keep theirs, whatever their place in the plan.
  EXPECT_EQ(lanes.assign(std::vector{withWindow(self.raw()), withWindow(100), withWindow(103),
                                     statusItemsOnly(104), withWindow(101)},
                         self),
            (std::vector{ScanLane::own(), ScanLane::heavy(3), ScanLane::heavy(2), ScanLane::light(0),
                         ScanLane::heavy(0)}));
  // 102, absent from the last plan, still has lane 1: the next newcomer
  // goes to the least busy lane after it.
  EXPECT_EQ(lanes.assign(std::vector{withWindow(105)}, self), std::vector{ScanLane::heavy(4)});
  // Forgetting 102 leaves lanes 1 and 5 without an application, and 106 takes the lower one.
  lanes.forget(PID(102));
  EXPECT_EQ(lanes.assign(std::vector{withWindow(106)}, self), std::vector{ScanLane::heavy(1)});
  EXPECT_EQ(lanes.heavyLaneOf(PID(103), self), ScanLane::heavy(2));
  EXPECT_EQ(lanes.heavyLaneOf(self, self), ScanLane::own());
}

TEST(LanesAssign, HeavyApplicationsSpreadByWhatTheyCostAndWindowlessOnesLoadNoLane) {
  ManualExecutor ownLane;
  Lanes lanes([] { return std::make_unique<FakeAccessibility>(); }, ownLane);
  // Registered without windows: warmed on lanes of their own, which
  // still count as free for applications with windows.
  EXPECT_EQ(lanes.heavyLaneOf(PID(300), self), ScanLane::heavy(0));
  EXPECT_EQ(lanes.heavyLaneOf(PID(301), self), ScanLane::heavy(1));
  std::vector<AppScan> plan;
  for (int32_t pid = 101; pid <= 107; ++pid) plan.push_back(withWindow(pid));
  const auto first = lanes.assign(plan, self);
  EXPECT_EQ(first, (std::vector{ScanLane::heavy(2), ScanLane::heavy(3), ScanLane::heavy(4), ScanLane::heavy(5),
                                ScanLane::heavy(0), ScanLane::heavy(1), ScanLane::heavy(2)}));
  // 101 and 107 shared lane 2 and took longest: the cheaper of them moves
  // to the least loaded lane; the others stay where they were warmed.
  lanes.noteCost(PID(101), 200);
  lanes.noteCost(PID(107), 100);
  for (int32_t pid = 102; pid <= 106; ++pid) lanes.noteCost(PID(pid), 10);
  auto second = lanes.assign(plan, self);
  EXPECT_EQ(second[0], ScanLane::heavy(2));
  EXPECT_EQ(second[6], ScanLane::heavy(0));
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(second[i], first[i]);
  // Balanced, it stays.
  EXPECT_EQ(lanes.assign(plan, self), second);
}

/// The calls every lane's context received, with the lane's thread name.
struct LaneCalls {
  struct Entry {
    std::string lane;
    std::string operation;
    AXElement element;
  };
  std::mutex mutex;
  std::vector<Entry> entries;

  // Gives one entry for each matching call in the order received, so a repeated call shows up
  // twice instead of being merged.
  std::vector<std::string> lanesOf(const std::string& operation, const AXElement& element) {
    std::lock_guard lock(mutex);
    std::vector<std::string> lanes;
    for (const auto& e : entries) {
      if (e.operation == operation && e.element == element) lanes.push_back(e.lane);
    }
    return lanes;
  }
};

class WarmUpsTest : public ::testing::Test {
 protected:
  WarmUpsTest()
      : lanes(std::make_unique<Lanes>(
            [this] {
              auto fake = std::make_unique<FakeAccessibility>();
              // Runs on the thread that makes the call, so the name read inside is that of the
              // lane. The fakes of all lanes write to the same record, hence the lock.
              fake->onCall = [this](const FakeAccessibility::Call& call) {
                char name[32] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                std::lock_guard lock(calls.mutex);
                calls.entries.push_back({name, call.operation, call.element});
              };
              return fake;
            },
            ownLane)),
        warmUps(*lanes, self) {}

  /// Lets every lane finish what was posted to it.
  void finish() { lanes.reset(); }

  // The order of declaration matters: the lanes are built with ownLane and their contexts write to
  // calls, so both must be constructed before them and destroyed after them. warmUps is built from
  // the lanes and comes last.
  LaneCalls calls;
  ManualExecutor ownLane;
  std::unique_ptr<Lanes> lanes;
  WarmUps warmUps;
};

// Appearing first gives 201 lane 0 and 202 lane 1. The plan then lists 202 first, which on new
// lanes would get lane 0, so the answer of 1 and 0 shows that the earlier assignment holds.
TEST_F(WarmUpsTest, AnApplicationIsPreparedOnTheLaneItIsThenScannedOn) {
  const AXElement first{":1.20", "/root"}, second{":1.21", "/root"};
  warmUps.appeared(first, PID(201));
  warmUps.appeared(second, PID(202));
  // Us and an application whose process is not known are left to the scan.
  warmUps.appeared(AXElement{":1.22", "/root"}, self);
  warmUps.appeared(AXElement{":1.23", "/root"}, std::nullopt);
  // The scan then plans them the other way round.
  const auto planned = lanes->assign(std::vector{withWindow(202), withWindow(201)}, self);
  finish();
  EXPECT_EQ(planned, (std::vector{ScanLane::heavy(1), ScanLane::heavy(0)}));
  EXPECT_EQ(calls.lanesOf("prepareApplication", first), std::vector<std::string>{"ax.heavy.0"});
  EXPECT_EQ(calls.lanesOf("prepareApplication", second), std::vector<std::string>{"ax.heavy.1"});
  for (const char* name : {":1.22", ":1.23"})
    EXPECT_TRUE(calls.lanesOf("prepareApplication", AXElement{name, "/root"}).empty()) << name;
}

// 301 has lane 0 and 302 lane 1. Once 301 is gone, 303 gets lane 0; if the lane were still taken,
// it would go to lane 2.
TEST_F(WarmUpsTest, AGoneApplicationIsForgottenOnEveryLaneAndFreesItsLane) {
  const AXElement gone{":1.30", "/root"};
  warmUps.appeared(gone, PID(301));
  warmUps.appeared(AXElement{":1.31", "/root"}, PID(302));
  warmUps.gone(gone, PID(301));
  const AXElement next{":1.32", "/root"};
  warmUps.appeared(next, PID(303));
  finish();
  EXPECT_EQ(calls.lanesOf("forgetApplication", gone).size(),
            static_cast<std::size_t>(Lanes::lightCount + Lanes::heavyCount));
  EXPECT_EQ(calls.lanesOf("prepareApplication", next), std::vector<std::string>{"ax.heavy.0"});
}

TEST_F(WarmUpsTest, EveryReadingLaneConnectsAtStart) {
  warmUps.connectLanes();
  finish();
  // Connecting is logged as a preparation of an empty element, one that names no application.
  auto lanesConnected = calls.lanesOf("prepareApplication", AXElement{});
  // The lanes run side by side and log in no fixed order.
  std::sort(lanesConnected.begin(), lanesConnected.end());
  EXPECT_EQ(lanesConnected,
            (std::vector<std::string>{"ax.heavy.0", "ax.heavy.1", "ax.heavy.2", "ax.heavy.3", "ax.heavy.4",
                                      "ax.heavy.5", "ax.light.0", "ax.light.1"}));
  EXPECT_EQ(ownLane.runPending(), 0) << "our own process needs no connection made ahead";
}

}  // namespace
}  // namespace glintkey
