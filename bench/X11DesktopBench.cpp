// The desktop queries of one scan start (window list, displays, running
// applications) with 50 windows of other processes on screen. Needs an X
// display with a window manager, such as scripts/headless-desktop.sh gives:
//
//   scripts/headless-desktop.sh run -- build/desktop_queries_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/scan/Desktop.h"
#include "platform/x11/X11Desktop.h"
#include "tests/support/ChildProcess.h"

namespace glintkey {
namespace {

constexpr int kWindows = 50;

// The helper windows, started once and ended when the program exits.
struct Scene {
  std::vector<testsupport::Child> windows;
  // Null whenever `problem` is set, so callers test `problem` before they dereference it.
  std::unique_ptr<X11Desktop> desktop;
  std::string problem;
};

// The lambda runs on the first call only, so the three benchmarks share one X connection and one
// set of helper windows, and the start-up cost stays outside their timed loops. A failed setup is
// kept too: each benchmark then finds the same `problem` and skips itself.
Scene& scene() {
  static Scene s = [] {
    Scene made;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      made.problem = "no DISPLAY: run inside scripts/headless-desktop.sh";
      return made;
    }
    auto opened = X11Desktop::open();
    if (!opened) {
      made.problem = "cannot open the X display";
      return made;
    }
    made.desktop = std::move(*opened);
    for (int i = 0; i < kWindows; ++i) {
      // Each window sits 20 right of and 10 below the one before, so neighbours overlap: window 0
      // starts at 0,0 and window 49 at 980,490, reaching to 1380,790.
      const std::string geometry = std::to_string(20 * i) + "," + std::to_string(10 * i) + ",400,300";
      std::vector<std::string> argv = {GLINTKEY_X11_TEST_WINDOW,
                                       "--class",
                                       "Bench" + std::to_string(i),
                                       "--title",
                                       "Window " + std::to_string(i),
                                       "--geometry",
                                       geometry};
      // Holds for i = 0, 5, ... 45, so ten of the 50 windows.
      if (i % 5 == 0) argv.push_back("--no-pid");  // some owners come from the X-Resource extension
      made.windows.push_back(testsupport::spawn(argv, display));
      made.windows.back().readLine();
    }
    // At least, not exactly, kWindows: the display may list windows besides the helpers.
    testsupport::waitUntil([&] { return made.desktop->windowList().size() >= kWindows; });
    return made;
  }();
  return s;
}

void BM_ScanStartQueries(benchmark::State& state) {
  Scene& s = scene();
  if (!s.problem.empty()) {
    state.SkipWithError(s.problem.c_str());
    return;
  }
  // Overwritten on each pass, so the counter reports the last snapshot's size, not a sum.
  std::size_t windows = 0;
  for (auto _ : state) {
    const auto apps = Desktop::runningApps(*s.desktop, {});
    const auto snapshot = Desktop::windowSnapshot(*s.desktop);
    const auto displays = Desktop::displays(*s.desktop);
    benchmark::DoNotOptimize(apps);
    benchmark::DoNotOptimize(displays);
    windows = snapshot.windows.size();
  }
  state.counters["windows"] = static_cast<double>(windows);
}
BENCHMARK(BM_ScanStartQueries)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_WindowList(benchmark::State& state) {
  Scene& s = scene();
  if (!s.problem.empty()) {
    state.SkipWithError(s.problem.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(s.desktop->windowList());
}
BENCHMARK(BM_WindowList)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ClientWindows(benchmark::State& state) {
  Scene& s = scene();
  if (!s.problem.empty()) {
    state.SkipWithError(s.problem.c_str());
    return;
  }
  // The front window is number 0, one of those started with `--no-pid`, so this measures the
  // lookup for an owner of that kind. Taken before the loop to keep it out of the timing.
  const PID owner = s.windows.front().processID();
  for (auto _ : state) benchmark::DoNotOptimize(s.desktop->clientWindows(owner));
}
BENCHMARK(BM_ClientWindows)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace glintkey
