// From a typed letter to the labels redrawn: the layout of a board whose
// 5,000 labels all still match after the first letter, spread over two
// 1920 × 1080 displays, and the redraw of both displays' canvases into
// images of the display size on Qt's offscreen platform.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <random>
#include <string>
#include <vector>

#include "app/BadgeCanvas.h"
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

// Every label starts with "s" and "s" is typed: the worst keystroke, where
// nothing is narrowed away yet.
const Board<int>& typedBoard() {
  static const Board<int> board = [] {
    Board<int> made;
    made.typed = "s";
    std::mt19937 random(5000);
    std::uniform_real_distribution<double> x(0, 3840 - 40);
    std::uniform_real_distribution<double> y(0, 1080 - 20);
    int index = 0;
    for (const std::string& label : LabelGenerator::labels(kLabels, Alphabet::standard())) {
      Candidate<int> candidate{.target = index++, .frame = GlobalRect(x(random), y(random), 40, 20)};
      made.hints.push_back(Hint<int>{"s" + label, candidate});
    }
    return made;
  }();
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

void redraw(std::vector<BadgeCanvas>& canvases, std::vector<QImage>& images,
            const std::vector<DisplayBadges>& badges) {
  for (std::size_t i = 0; i < badges.size(); ++i) {
    canvases[i].setBadges(badges[i].badges);
    // A translucent window's backing store is cleared before each paint.
    images[i].fill(Qt::transparent);
    QPainter painter(&images[i]);
    canvases[i].paint(painter, QRectF(images[i].rect()));
  }
}

// Steady typing: the canvases already hold the labels measured.
void BM_Redraw(benchmark::State& state) {
  ensureApplication();
  const auto badges = BadgeLayout::layout(typedBoard(), displays());
  std::vector<BadgeCanvas> canvases(badges.size());
  std::vector<QImage> images(badges.size(), QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied));
  redraw(canvases, images, badges);
  for (auto _ : state) redraw(canvases, images, badges);
  state.counters["labels"] = kLabels;
}
BENCHMARK(BM_Redraw)->Unit(benchmark::kMillisecond);

// The first render of a session: every label is laid out anew.
void BM_RedrawFresh(benchmark::State& state) {
  ensureApplication();
  const auto badges = BadgeLayout::layout(typedBoard(), displays());
  std::vector<QImage> images(badges.size(), QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied));
  for (auto _ : state) {
    std::vector<BadgeCanvas> canvases(badges.size());
    redraw(canvases, images, badges);
  }
}
BENCHMARK(BM_RedrawFresh)->Unit(benchmark::kMillisecond);

// The whole keystroke: layout, then both redraws.
void BM_TypedLetter(benchmark::State& state) {
  ensureApplication();
  std::vector<BadgeCanvas> canvases(displays().size());
  std::vector<QImage> images(displays().size(), QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied));
  redraw(canvases, images, BadgeLayout::layout(typedBoard(), displays()));
  for (auto _ : state) redraw(canvases, images, BadgeLayout::layout(typedBoard(), displays()));
}
BENCHMARK(BM_TypedLetter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glintkey
