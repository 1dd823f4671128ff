// Cost of the scan model's pure passes on a busy desktop: planning a scan
// from the window list and filtering a large scan's candidates for
// visibility.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/Candidate.h"
#include "core/ScanPlan.h"
#include "core/Visibility.h"
#include "core/WindowSnapshot.h"

namespace glintkey {
namespace {

constexpr PID kSelf{1};
constexpr PID kDock{2};
constexpr PID kControlCenter{3};

const std::vector<Display> kDisplays{{.id = DisplayID(1), .bounds = {0, 0, 2560, 1440}},
                                     {.id = DisplayID(2), .bounds = {2560, 0, 1920, 1080}}};

/// A desktop of `count` windows front to back: status items and the menu
/// bar first, then ordinary windows of 40 applications scattered over both
/// displays, the Dock last.
WindowSnapshot desktop(int count) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(-200, 4300), y(24, 1300), size(80, 1400);
  std::vector<WindowInfo> windows;
  uint32_t id = 1;
  const auto add = [&](int32_t owner, int64_t layer, GlobalRect bounds) {
    windows.push_back({.id = WindowID(id++),
                       .owner = PID(owner),
                       .ownerName = "App",
                       .layer = layer,
                       .alpha = 1,
                       .bounds = bounds});
  };
  for (int i = 0; i < 8; ++i) add(100 + i, WindowLayer::status, {2000.0 + 30 * i, 0, 30, 24});
  add(0, WindowLayer::mainMenu, {0, 0, 2560, 24});
  while (static_cast<int>(windows.size()) < count - 1) {
    add(1000 + static_cast<int32_t>(id % 40), 0, {x(random), y(random), size(random), size(random) * 0.7});
  }
  add(kDock.raw(), WindowLayer::dock, {600, 1370, 1360, 70});
  return WindowSnapshot(std::move(windows));
}

/// `count` candidates spread over the snapshot's windows, each a small
/// control somewhere inside its window's bounds; every 50th is a status item
/// and a few status frames are reported by two owners.
std::vector<Candidate<int>> candidates(const WindowSnapshot& snapshot, int count) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Candidate<int>> result;
  result.reserve(count);
  for (int i = 0; i < count; ++i) {
    if (i % 50 == 0) {
      const int slot = (i / 50) % 10;
      const PID owner = slot % 3 == 0 ? kControlCenter : PID(100 + slot);
      result.push_back({.target = i,
                        .pid = owner,
                        .surface = Surface::statusItem(),
                        .frame = {2000.0 + 30 * (slot % 8), 0, 30, 24}});
      continue;
    }
    const WindowInfo& w = snapshot.windows[9 + static_cast<std::size_t>(i) % (snapshot.windows.size() - 10)];
    result.push_back({.target = i,
                      .pid = w.owner,
                      .surface = Surface::window(w.id),
                      .frame = {w.bounds.x + unit(random) * (w.bounds.width - 60),
                                w.bounds.y + unit(random) * (w.bounds.height - 20), 60, 20}});
  }
  return result;
}

void BM_VisibilityFilter(benchmark::State& state) {
  const WindowSnapshot snapshot = desktop(static_cast<int>(state.range(1)));
  const std::vector<Candidate<int>> input = candidates(snapshot, static_cast<int>(state.range(0)));
  std::size_t kept = 0;
  for (auto _ : state) {
    const auto result = Visibility::filter(input, snapshot, kDisplays, kSelf, kControlCenter);
    kept = result.candidates.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VisibilityFilter)->Args({20'000, 200})->Unit(benchmark::kMillisecond);

void BM_ScanPlanMake(benchmark::State& state) {
  const WindowSnapshot snapshot = desktop(static_cast<int>(state.range(0)));
  RunningApps running{
      .frontmost = PID(1005), .dock = kDock, .controlCenter = kControlCenter, .mayOwnStatusItems = {}};
  for (int32_t pid = 100; pid < 108; ++pid) running.mayOwnStatusItems.push_back(PID(pid));
  std::size_t apps = 0;
  for (auto _ : state) {
    const ScanPlan plan = ScanPlan::make(snapshot, kDisplays, running, kSelf);
    apps = plan.apps.size();
    benchmark::DoNotOptimize(plan);
  }
  state.counters["apps"] = static_cast<double>(apps);
}
BENCHMARK(BM_ScanPlanMake)->Arg(500)->Unit(benchmark::kMicrosecond);

/// One root's cover test: built once, then asked for every element read.
void BM_CoverTestPerElement(benchmark::State& state) {
  const WindowSnapshot snapshot = desktop(200);
  const WindowInfo& back = snapshot.windows[snapshot.windows.size() - 2];
  const CoverTest covered = Visibility::coverTest(Surface::window(back.id), back.owner, snapshot, kSelf);
  GlobalRect probe{back.bounds.x + 10, back.bounds.y + 10, 60, 20};
  for (auto _ : state) {
    benchmark::DoNotOptimize(covered(probe));
    probe.x += 0.5;
  }
  state.counters["covers"] = static_cast<double>(covered.covers().size());
}
BENCHMARK(BM_CoverTestPerElement);

}  // namespace
}  // namespace glintkey
