/*
 * Checks how readings from a fake desktop become a window snapshot and the facts about running
 * applications. Each test fills the fake's fields, calls static functions of Desktop and compares
 * the results; the fake also logs which lists it was asked for.
 */
#include <gtest/gtest.h>

#include "app/scan/Desktop.h"
#include "tests/support/FakeDesktop.h"

namespace glintkey {
namespace {

WindowDescription window(std::int64_t number, std::int64_t pid) {
  return {{"kCGWindowNumber", number},
          {"kCGWindowOwnerPID", pid},
          {"kCGWindowLayer", 0},
          {"kCGWindowBounds", LooseMap{{"X", 0}, {"Y", 0}, {"Width", 100}, {"Height", 50}}}};
}

TEST(DesktopTest, SnapshotKeepsOrderAndDropsUnreadableDescriptions) {
  FakeDesktop desktop;
  // The middle description has a number but no owner, layer or bounds, so it is dropped without
  // failing the snapshot. 3 stays before 1 because list order counts, not the number.
  desktop.windows = {window(3, 30), WindowDescription{{"kCGWindowNumber", 9}}, window(1, 10)};
  const auto snapshot = Desktop::windowSnapshot(desktop);
  ASSERT_EQ(snapshot.windows.size(), 2u);
  EXPECT_EQ(snapshot.windows[0].id, WindowID(3));
  EXPECT_EQ(snapshot.windows[1].id, WindowID(1));

  desktop.windows.clear();
  EXPECT_EQ(Desktop::windowSnapshot(desktop), WindowSnapshot{});
  // The log spans both snapshots, one window list request for each.
  EXPECT_EQ(desktop.asked, (std::vector<std::string>{"windowList", "windowList"}));
}

TEST(DesktopTest, RunningAppsJoinWindowFactsWithStatusItemOwners) {
  FakeDesktop desktop;
  desktop.self = PID(7);
  desktop.apps = {.frontmost = PID(300), .dock = PID(12)};
  const auto apps = Desktop::runningApps(desktop, {PID(300), PID(7), PID(120)});
  EXPECT_EQ(apps, (RunningApps{.frontmost = PID(300),
                               .dock = PID(12),
                               .controlCenter = std::nullopt,
                               .mayOwnStatusItems = {PID(300), PID(7), PID(120)}}));

  desktop.apps = {};
  const auto idle = Desktop::runningApps(desktop, {});
  EXPECT_EQ(idle.frontmost, std::nullopt);
  EXPECT_EQ(idle.dock, std::nullopt);
  EXPECT_EQ(Desktop::selfPID(desktop), PID(7));
}

}  // namespace
}  // namespace glintkey
