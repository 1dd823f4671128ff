// From a typed letter to the labels redrawn: the layout of a board whose
// 5,000 labels all still match after the first letter, spread over two
// 1920 × 1080 displays, and the redraw of both displays' canvases into
// images of the display size on Qt's offscreen platform.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/overlay/BadgeCanvas.h"
#include "core/Alphabet.h"
#include "core/BadgeLayout.h"
#include "core/LabelGenerator.h"

namespace glintkey {
namespace {

constexpr int kLabels = 5000;

void ensureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "overlay_bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

const std::vector<Display>& displays() {
  static const std::vector<Display> value{{DisplayID(1), {0, 0, 1920, 1080}},
                                          {DisplayID(2), {1920, 0, 1920, 1080}}};
  return value;
}

// Every label starts with "s": the board as it first shows (nothing typed)
// and after the first letter, where nothing is narrowed away yet and every
// badge changes colour.
Board<int> makeBoard(std::string typed) {
  Board<int> made;
  made.typed = std::move(typed);
  std::mt19937 random(5000);
  std::uniform_real_distribution<double> x(0, 3840 - 40);
  std::uniform_real_distribution<double> y(0, 1080 - 20);
  int index = 0;
  for (const std::string& label : LabelGenerator::labels(kLabels, Alphabet::standard())) {
    Candidate<int> candidate{.target = index++, .frame = GlobalRect(x(random), y(random), 40, 20)};
    made.hints.push_back(Hint<int>{"s" + label, candidate});
  }
  return made;
}

const Board<int>& untypedBoard() {
  static const Board<int> board = makeBoard("");
  return board;
}

const Board<int>& typedBoard() {
  static const Board<int> board = makeBoard("s");
  return board;
}

void BM_Layout(benchmark::State& state) {
  const Board<int>& board = typedBoard();
  for (auto _ : state) {
    auto badges = BadgeLayout::layout(board, displays());
    benchmark::DoNotOptimize(badges);
  }
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);

// Stand-ins for the panels' backing stores, made once: a window keeps its
// own between frames.
std::vector<QImage>& backingStores() {
  static std::vector<QImage> images = [] {
    std::vector<QImage> made;
    for (std::size_t i = 0; i < displays().size(); ++i) {
      made.emplace_back(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    }
    return made;
  }();
  return images;
}

struct Screens {
  std::vector<BadgeCanvas> canvases{displays().size()};
  std::vector<QImage>& images = backingStores();

  void redraw(const std::vector<DisplayBadges>& badges) {
    for (std::size_t i = 0; i < badges.size(); ++i) {
      canvases[i].setBadges(badges[i].badges);
      // A translucent window's backing store is cleared before each paint.
      images[i].fill(Qt::transparent);
      QPainter painter(&images[i]);
      canvases[i].paint(painter, QRectF(images[i].rect()));
    }
  }
};

// The labels appear: a fresh session's first frame, every label new.
void BM_FirstFrame(benchmark::State& state) {
  ensureApplication();
  const auto badges = BadgeLayout::layout(untypedBoard(), displays());
  std::optional<Screens> screens;
  for (auto _ : state) {
    state.PauseTiming();
    screens.emplace();
    state.ResumeTiming();
    screens->redraw(badges);
  }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond);

// A typed letter: the layout of the new board and the redraw of both
// displays, with every badge's typed prefix new to the canvas.
void BM_TypedLetter(benchmark::State& state) {
  ensureApplication();
  const auto untyped = BadgeLayout::layout(untypedBoard(), displays());
  std::optional<Screens> screens;
  for (auto _ : state) {
    // A fresh session showing the untyped board, set up (and the last one
    // torn down) outside the timing.
    state.PauseTiming();
    screens.emplace();
    screens->redraw(untyped);
    state.ResumeTiming();
    screens->redraw(BadgeLayout::layout(typedBoard(), displays()));
  }
  state.counters["labels"] = kLabels;
}
BENCHMARK(BM_TypedLetter)->Unit(benchmark::kMillisecond);

// The same, with the generator's own labels: typing their first letter leaves
// the badges that start with it, as in a real session.
void BM_TypedLetterGeneratedLabels(benchmark::State& state) {
  ensureApplication();
  Board<int> board = makeBoard("");
  for (Hint<int>& hint : board.hints) hint.label.erase(0, 1);
  const auto untyped = BadgeLayout::layout(board, displays());
  board.typed.assign(1, 's');
  std::optional<Screens> screens;
  for (auto _ : state) {
    state.PauseTiming();
    screens.emplace();
    screens->redraw(untyped);
    state.ResumeTiming();
    screens->redraw(BadgeLayout::layout(board, displays()));
  }
  state.counters["labels"] = kLabels;
}
BENCHMARK(BM_TypedLetterGeneratedLabels)->Unit(benchmark::kMillisecond);

// Painting the same labels again (an expose, a moved display).
void BM_Repaint(benchmark::State& state) {
  ensureApplication();
  const auto badges = BadgeLayout::layout(typedBoard(), displays());
  Screens screens;
  screens.redraw(badges);
  for (auto _ : state) screens.redraw(badges);
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glintkey
