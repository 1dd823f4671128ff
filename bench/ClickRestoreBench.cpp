// How long the pointer must stay at a synthesized click before it is put back
// for a Qt application to take the click. Run on the headless desktop:
//   scripts/headless-desktop.sh run -- build/click_restore_bench
// Each benchmark argument is the restore pause in milliseconds; the counter
// "missed" is the share of clicks the application never reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "app/press/Perform.h"
#include "platform/x11/X11Pointer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeAccessibility.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;

struct Target {
  testsupport::Child app;
  GlobalPoint centre;
};

Target* startTarget() {
  static Target* target = [] {
    auto* t = new Target{
        testsupport::spawn({GLINTKEY_QT_CLICK_TARGET}, std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "",
                           -1, testsupport::Diagnostics::discarded),
        {}};
    std::istringstream line(t->app.readLine(10s));
    std::string word;
    line >> word >> t->centre.x >> t->centre.y;
    return word == "at" ? t : nullptr;
  }();
  return target;
}

void BM_QtClickWithRestorePause(benchmark::State& state) {
  Target* target = startTarget();
  std::unique_ptr<X11Pointer> pointer = X11Pointer::open();
  if (!target || !pointer) {
    state.SkipWithError("needs the headless desktop and XTest");
    return;
  }
  // No accessibility here: the plan is a plain click on a menu-bar-like
  // surface, so nothing is raised or waited for.
  testing::FakeAccessibility ax;
  const AXElement app{":1.1", "/app"};
  ax.node(app);
  const ActionSlot slot{.element = app, .surface = Surface::menuBar(), .hitPoint = target->centre};
  const ActionOptions options{.policy = ClickPolicy::alwaysClick,
                              .restorePause = std::chrono::milliseconds(state.range(0))};
  const ActionClock clock = ActionClock::system();
  int clicks = 0, missed = 0;
  for (auto _ : state) {
    pointer->warp({5, 5});
    performAction(PID(1), app, slot, ActingLane::otherProcess, options, ax, *pointer, clock);
    ++clicks;
    // The application answers within a few milliseconds when it saw the click.
    if (target->app.readLine(300ms) != "clicked") ++missed;
  }
  state.counters["missed"] = clicks == 0 ? 0.0 : static_cast<double>(missed) / clicks;
}
BENCHMARK(BM_QtClickWithRestorePause)
    ->Arg(50)
    ->Arg(30)
    ->Arg(20)
    ->Arg(10)
    ->Arg(5)
    ->Arg(2)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glintkey
