// Label generation, one key press on a large board, and laying a large board
// out on two displays.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/Alphabet.h"
#include "core/BadgeLayout.h"
#include "core/HintMachine.h"
#include "core/LabelGenerator.h"

namespace glintkey {
namespace {

using Target = std::uint64_t;

// Each pass builds the whole list anew and frees it again inside the timed loop; the item count
// turns the result into labels per second.
void BM_Labels(benchmark::State& state) {
  const std::int64_t count = state.range(0);
  for (auto _ : state) {
    std::vector<std::string> labels = LabelGenerator::labels(count, Alphabet::standard());
    benchmark::DoNotOptimize(labels.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Labels)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// A grid of candidates spread over two 1920x1080 displays side by side.
std::vector<Candidate<Target>> grid(int count) {
  std::vector<Candidate<Target>> candidates;
  candidates.reserve(count);
  for (int i = 0; i < count; ++i) {
    // Steps of 37 and 53 wrap at the edges of the two displays: i = 104 gives x = 3848 % 3840 = 8
    // and y = 5512 % 1080 = 112. No corner repeats before i = 34560, so a board of 5000 has no two
    // equal frames.
    const double x = (i * 37) % 3840;
    const double y = (i * 53) % 1080;
    candidates.push_back({.target = static_cast<Target>(i),
                          .pid = PID(1000 + i % 40),
                          .surface = Surface::window(WindowID(static_cast<std::uint32_t>(i % 60))),
                          .frame = {x, y, 24, 18}});
  }
  return candidates;
}

// Takes a machine through a trigger and a scan result that carries the id from the trigger's
// StartScan effect. That effect must come last: std::get throws if another kind stands there.
HintMachine<Target> showingMachine(int count) {
  HintMachine<Target> machine(Alphabet::standard());
  const auto effects = machine.send(Event<Target>::trigger(TriggerGate::ready()));
  const ScanID id = std::get<Effect<Target>::StartScan>(effects.back().value).id;
  machine.send(Event<Target>::scanned(id, grid(count)));
  return machine;
}

// The first letter typed on a fresh board: one filtering pass plus the
// rendered copy of the board.
void BM_KeyPressOnBoard(benchmark::State& state) {
  const HintMachine<Target> fresh = showingMachine(static_cast<int>(state.range(0)));
  const Event<Target> key = Event<Target>::key(KeyInput::letter(U's'));
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass starts from a copy of the untouched board, made with the clock stopped, because
    // the key changes the machine it is sent to.
    HintMachine<Target> machine = fresh;
    state.ResumeTiming();
    auto effects = machine.send(key);
    benchmark::DoNotOptimize(effects.data());
  }
}
BENCHMARK(BM_KeyPressOnBoard)->Arg(5'000)->Unit(benchmark::kMicrosecond);

// A letter that matches no label: the filtering pass alone, the board stays.
void BM_UnmatchedKeyOnBoard(benchmark::State& state) {
  // One machine serves the whole run, since the key leaves its board as it was.
  HintMachine<Target> machine = showingMachine(static_cast<int>(state.range(0)));
  const Event<Target> key = Event<Target>::key(KeyInput::letter(U'z'));
  for (auto _ : state) {
    auto effects = machine.send(key);
    benchmark::DoNotOptimize(effects.data());
  }
}
BENCHMARK(BM_UnmatchedKeyOnBoard)->Arg(5'000)->Unit(benchmark::kMicrosecond);

// The setup stops after the trigger, so each copied machine still waits for the scan with this id.
// The candidates are copied into the event before the clock resumes, which keeps that copy out of
// the measurement.
void BM_ScannedBuildsBoard(benchmark::State& state) {
  const std::vector<Candidate<Target>> candidates = grid(static_cast<int>(state.range(0)));
  HintMachine<Target> scanning(Alphabet::standard());
  const auto effects = scanning.send(Event<Target>::trigger(TriggerGate::ready()));
  const ScanID id = std::get<Effect<Target>::StartScan>(effects.back().value).id;
  for (auto _ : state) {
    state.PauseTiming();
    HintMachine<Target> machine = scanning;
    Event<Target> scanned = Event<Target>::scanned(id, candidates);
    state.ResumeTiming();
    auto result = machine.send(std::move(scanned));
    benchmark::DoNotOptimize(result.data());
  }
}
BENCHMARK(BM_ScannedBuildsBoard)->Arg(5'000)->Unit(benchmark::kMicrosecond);

void BM_BadgeLayout(benchmark::State& state) {
  const HintMachine<Target> machine = showingMachine(static_cast<int>(state.range(0)));
  const Board<Target>& board = *machine.phase().board();
  // The second display starts where the first ends, at x = 1920, so together they cover the
  // corners grid() gives out, 0 to 3839.
  const std::vector<Display> displays = {{DisplayID(1), {0, 0, 1920, 1080}},
                                         {DisplayID(2), {1920, 0, 1920, 1080}}};
  for (auto _ : state) {
    std::vector<DisplayBadges> layout = BadgeLayout::layout(board, displays);
    benchmark::DoNotOptimize(layout.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BadgeLayout)->Arg(5'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace glintkey
