// One whole session through the hint controller, with the platform replaced
// by in-memory doubles: the chord, the scan result arriving with N elements,
// the label typed letter by letter, the action finishing. What is left is the
// shell's own cost per session: the event queue, the machine, labelling,
// badge layout per keystroke and the session log.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/session/HintController.h"
#include "tests/support/SessionDoubles.h"

namespace glintkey {
namespace {

/// Elements spread over one 1920x1080 display.
ScanReport reportWith(int count) {
  ScanReport report;
  report.candidates.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double x = (i * 37) % 1900;
    const double y = (i * 53) % 1060;
    report.candidates.push_back(
        {ElementRef{nullptr, i}, PID(1000 + i % 40), Surface::window(WindowID(7)), GlobalRect{x, y, 24, 18}});
  }
  report.stats.candidates = count;
  return report;
}

/// An overlay that keeps only the last call, so the benchmark does not
/// measure a growing record.
class LastOverlay final : public Overlay {
 public:
  void show(const std::vector<DisplayBadges>& badges, double) override { shown = badges.size(); }
  BadgeSize badgeSize(std::string_view text) override {
    return {8.0 * static_cast<double>(text.size()) + 6, 17};
  }
  std::size_t shown = 0;
};

class QuietLog final : public Log {
 public:
  void write(LogLevel, std::string_view message) override { bytes += message.size(); }
  std::size_t bytes = 0;
};

void BM_WholeSession(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  SessionDoubles doubles;
  // The letters of the standard alphabet at their ANSI key codes.
  doubles.characters = FakeKeyboardCharacters({{0, U'a'},
                                               {1, U's'},
                                               {2, U'd'},
                                               {3, U'f'},
                                               {4, U'h'},
                                               {5, U'g'},
                                               {8, U'c'},
                                               {14, U'e'},
                                               {13, U'w'},
                                               {35, U'p'},
                                               {37, U'l'},
                                               {38, U'j'},
                                               {40, U'k'},
                                               {46, U'm'}});
  doubles.desktop.screens = {Display{DisplayID(1), GlobalRect{0, 0, 1920, 1080}}};
  LastOverlay overlay;
  QuietLog log;
  auto controller = HintController::create(HintConfig::standard(), doubles.services(overlay, log));
  const ScanReport report = reportWith(count);
  std::map<char32_t, uint16_t> keyFor;
  for (const auto& [code, c] : doubles.characters.table) keyFor.emplace(c, code);

  for (auto _ : state) {
    doubles.scanner->reports.push_back(report);
    doubles.hotKeys.press();
    doubles.jobs.run(doubles.jobs.started.size() - 1);
    doubles.jobs.started.clear();
    doubles.mainThread.runPending();
    const Board<ElementRef>* board = controller->machine().phase().board();
    if (board == nullptr) {
      state.SkipWithError("no labels");
      break;
    }
    // The last label: the longest, so every letter narrows the board.
    const std::string label = board->hints.back().label;
    for (char letter : label) {
      doubles.grab.send(TapEvent::key(keyFor.at(static_cast<char32_t>(letter)), Modifiers{}, false));
    }
    if (doubles.actions.waiting.empty()) {
      state.SkipWithError("the typed label pressed nothing");
      break;
    }
    doubles.actions.targets.clear();
    doubles.grab.calls.clear();
    doubles.actions.finish(PerformReport{});
    doubles.mainThread.runPending();
  }
  benchmark::DoNotOptimize(overlay.shown);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WholeSession)->Arg(100)->Arg(1'000)->Arg(5'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace glintkey
