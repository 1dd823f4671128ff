// Our scan of gtk3-widget-factory against a naive full walk of the same
// application (role, extents, states and children of every node, one request
// at a time), side by side; the naive walk both through the bus daemon and
// over the application's own socket. Run inside the headless desktop:
//
//   scripts/headless-desktop.sh run -- build/scan_bench
//
// bench/scan_comparison.sh runs it next to a plain pyatspi walk.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/scan/Desktop.h"
#include "app/scan/Lanes.h"
#include "app/scan/Scanner.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/x11/X11Desktop.h"
#include "tests/support/ChildProcess.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;

/// The desktop, the application and the lanes, made once for all runs.
struct Bench {
  std::unique_ptr<X11Desktop> desktop;
  AXWindowSystem windowSystem;
  std::unique_ptr<AtspiAccessibility> ax;
  /// Every call through the bus daemon, as a client that ignores the
  /// applications' own sockets makes them.
  std::unique_ptr<AtspiAccessibility> axThroughBus;
  testsupport::Child factory;
  AXElement app;
  ManualExecutor mainThread;
  std::unique_ptr<Lanes> lanes;
  std::unique_ptr<Lanes> lanesThroughBus;
  std::string problem;

  Bench() {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      problem = "run inside scripts/headless-desktop.sh";
      return;
    }
    auto opened = X11Desktop::open();
    if (!opened) {
      problem = "no X display";
      return;
    }
    desktop = std::move(opened).value();
    windowSystem.clientWindows = [d = desktop.get()](PID pid) { return d->clientWindows(pid); };
    ax = std::make_unique<AtspiAccessibility>(windowSystem);
    axThroughBus = std::make_unique<AtspiAccessibility>(windowSystem, false);
    factory = testsupport::spawn({"gtk3-widget-factory"}, std::getenv("DISPLAY"), -1,
                                 testsupport::Diagnostics::discarded);
    const bool ready = testsupport::waitUntil(
        [&] {
          app = ax->applicationElement(factory.processID());
          if (app.isNull()) return false;
          auto windows = ax->copyAttributeValue(app, AXAttribute::windows);
          return windows && windows->elements() && !windows->elements()->empty() &&
                 !Desktop::windowSnapshot(*desktop).windows.empty();
        },
        20s);
    if (!ready) {
      problem = "gtk3-widget-factory did not show its window";
      return;
    }
    // Let it finish drawing and settle before anything is measured.
    std::this_thread::sleep_for(500ms);
    lanes = std::make_unique<Lanes>([ws = windowSystem] { return std::make_unique<AtspiAccessibility>(ws); },
                                    mainThread);
    lanesThroughBus = std::make_unique<Lanes>(
        [ws = windowSystem] { return std::make_unique<AtspiAccessibility>(ws, false); }, mainThread);
  }

  static Bench& shared() {
    static Bench bench;
    return bench;
  }
};

/// Our scan; argument 1 sends every call through the bus daemon.
void BM_Scan(benchmark::State& state) {
  Bench& b = Bench::shared();
  if (!b.problem.empty()) {
    state.SkipWithError(b.problem.c_str());
    return;
  }
  Scanner scanner(HintConfig::standard(), *b.desktop, state.range(0) != 0 ? *b.lanesThroughBus : *b.lanes);
  const RunningApps running = Desktop::runningApps(*b.desktop, {});
  int candidates = 0;
  int nodes = 0;
  double appMs = 0;
  for (auto _ : state) {
    std::optional<ScanReport> report;
    std::atomic<bool> done{false};
    std::jthread job([&](std::stop_token stop) {
      report = scanner.scan(running, stop);
      done = true;
      // Wakes the main thread now rather than at its next look.
      b.mainThread.post([] {});
    });
    b.mainThread.runUntil([&] { return done.load(); });
    job.join();
    candidates = report->stats.candidates;
    nodes = 0;
    appMs = 0;
    for (const AppScanStats& app : report->stats.apps) {
      nodes += app.nodesRead;
      appMs = std::max(appMs, std::chrono::duration<double, std::milli>(app.duration).count());
    }
  }
  state.counters["candidates"] = candidates;
  state.counters["nodes"] = nodes;
  // The slowest application's own reading time, without the desktop queries.
  state.counters["appMs"] = appMs;
}

/// Every node of the application's tree, each fact its own request.
int naiveWalk(Accessibility& ax, const AXElement& root, int& clickable) {
  std::vector<AXElement> work{root};
  int nodes = 0;
  for (std::size_t i = 0; i < work.size(); ++i) {
    const AXElement element = work[i];
    ++nodes;
    auto role = ax.copyAttributeValue(element, AXAttribute::role);
    auto extents = ax.copyAttributeValue(element, AXAttribute::position);
    auto states = ax.copyAttributeValue(element, AXAttribute::enabled);
    if (role && extents && states && role->string() && RoleTable::standard().rule(*role->string()).isHint())
      ++clickable;
    auto children = ax.copyAttributeValue(element, AXAttribute::children);
    if (children && children->elements())
      work.insert(work.end(), children->elements()->begin(), children->elements()->end());
  }
  return nodes;
}

/// The naive walk; argument 1 sends it through the bus daemon, 0 over the
/// application's own socket where it offers one.
void BM_NaiveWalk(benchmark::State& state) {
  Bench& b = Bench::shared();
  if (!b.problem.empty()) {
    state.SkipWithError(b.problem.c_str());
    return;
  }
  Accessibility& ax = state.range(0) != 0 ? *b.axThroughBus : *b.ax;
  int nodes = 0;
  int clickable = 0;
  for (auto _ : state) {
    clickable = 0;
    nodes = naiveWalk(ax, b.app, clickable);
  }
  state.counters["nodes"] = nodes;
  state.counters["clickable"] = clickable;
}

BENCHMARK(BM_Scan)
    ->ArgName("throughBus")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_NaiveWalk)
    ->ArgName("throughBus")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace glintkey
