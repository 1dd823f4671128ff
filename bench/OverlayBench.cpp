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
#include <string_view>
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

// Badge sizes as the overlay gives them: measured in the badge font, once
// per text (the first frame measures; this is every later one).
const BadgeSizer& sizer() {
  static const BadgeSizer sizeOf = [](std::string_view text) { return BadgeCanvas::badgeSize(text); };
  return sizeOf;
}

// The layout of a typed letter's board: every badge sized and kept from
// covering the others. The random board is more crowded than any screen:
// its badges need more room than the two displays have, so they keep their
// corners and no free places are searched (see BM_LayoutArranged).
void BM_Layout(benchmark::State& state) {
  ensureApplication();
  const Board<int>& board = typedBoard();
  benchmark::DoNotOptimize(BadgeLayout::layout(board, displays(), sizer()));
  for (auto _ : state) {
    auto badges = BadgeLayout::layout(board, displays(), sizer());
    benchmark::DoNotOptimize(badges);
  }
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);

// Random boards of fewer labels whose badges still fit on the displays, up
// to crowding that leaves few free places: the cost of moving badges apart
// at its worst.
void BM_LayoutArranged(benchmark::State& state) {
  ensureApplication();
  const Board<int>& full = typedBoard();
  Board<int> board;
  board.typed = full.typed;
  board.hints.assign(full.hints.begin(), full.hints.begin() + state.range(0));
  benchmark::DoNotOptimize(BadgeLayout::layout(board, displays(), sizer()));
  for (auto _ : state) {
    auto badges = BadgeLayout::layout(board, displays(), sizer());
    benchmark::DoNotOptimize(badges);
  }
  double area = 0;
  for (const Hint<int>& hint : board.hints) {
    const BadgeSize size = BadgeCanvas::badgeSize(BadgeLayout::upperCased(hint.label));
    area += size.width * size.height;
  }
  state.counters["badgeArea%"] = 100 * area / (2 * 1920 * 1080);
}
BENCHMARK(BM_LayoutArranged)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->Arg(3600)
    ->Unit(benchmark::kMillisecond);

// The same board pinned to the elements' corners, without sizes: the
// floor the arranging adds to.
void BM_LayoutPinned(benchmark::State& state) {
  const Board<int>& board = typedBoard();
  for (auto _ : state) {
    auto badges = BadgeLayout::layout(board, displays());
    benchmark::DoNotOptimize(badges);
  }
}
BENCHMARK(BM_LayoutPinned)->Unit(benchmark::kMillisecond);

// Toolbars: 5,000 buttons of 24 pixels, two apart, rows 26 pixels apart
// over both displays, every other row reported 25 pixels above where it is
// drawn. Badges of five letters are wider than the buttons' pitch.
void BM_LayoutToolbars(benchmark::State& state) {
  ensureApplication();
  static const Board<int> board = [] {
    Board<int> made;
    made.typed = "s";
    const auto labels = LabelGenerator::labels(kLabels, Alphabet::standard());
    for (int i = 0; i < kLabels; ++i) {
      const int column = i % 147, row = i / 147;
      const double y = 26.0 * row - (row % 2 == 1 ? 25 : 0);
      Candidate<int> candidate{.target = i, .frame = GlobalRect(2 + 26.0 * column, y, 24, 24)};
      made.hints.push_back(Hint<int>{"s" + labels[static_cast<std::size_t>(i)], candidate});
    }
    return made;
  }();
  benchmark::DoNotOptimize(BadgeLayout::layout(board, displays(), sizer()));
  for (auto _ : state) {
    auto badges = BadgeLayout::layout(board, displays(), sizer());
    benchmark::DoNotOptimize(badges);
  }
}
BENCHMARK(BM_LayoutToolbars)->Unit(benchmark::kMillisecond);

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
    screens->redraw(BadgeLayout::layout(typedBoard(), displays(), sizer()));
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
    screens->redraw(BadgeLayout::layout(board, displays(), sizer()));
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
