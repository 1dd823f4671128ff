// Walks a synthetic window of 100,000 elements through the in-memory reader.
// The role mix follows what desktop windows look like: mostly groups,
// buttons and text, with scroll areas whose content is taller than their
// viewport (so clipping prunes whole subtrees), tables read by visible rows
// and a sprinkling of disabled and skipped elements.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/Traversal.h"
#include "tests/support/FakeElementTree.h"

namespace glintkey {
namespace {

using testing::FakeElement;
using testing::FakeElementReader;
using testing::FakeElementTree;
using testing::fakeNode;

struct RoleWeight {
  const char* role;
  int weight;
};

// Containers first: only they get children.
constexpr RoleWeight kRoles[] = {
    {"AXGroup", 30},      {"AXScrollArea", 4},  {"AXTable", 2},
    {"AXToolbar", 3},     {"AXSplitGroup", 2},  {"AXButton", 18},
    {"AXCheckBox", 3},    {"AXRadioButton", 2}, {"AXTextField", 3},
    {"AXPopUpButton", 2}, {"AXLink", 2},        {"AXStaticText", 18},
    {"AXImage", 7},       {"AXScrollBar", 2},   {"AXDisclosureTriangle", 1},
    {"AXMenuButton", 1},
};

bool isContainerRole(const std::string& role) {
  return role == "AXGroup" || role == "AXScrollArea" || role == "AXTable" || role == "AXToolbar" ||
         role == "AXSplitGroup";
}

FakeElementTree buildWindow(std::size_t size) {
  std::mt19937 random(20261216);
  std::vector<double> weights;
  for (const auto& r : kRoles) weights.push_back(r.weight);
  std::discrete_distribution<int> pickRole(weights.begin(), weights.end());
  std::uniform_int_distribution<int> fanout(3, 12);
  std::bernoulli_distribution disabled(0.05);

  FakeElementTree tree;
  const GlobalRect windowFrame{100, 80, 1600, 1000};
  std::deque<std::pair<FakeElement, GlobalRect>> open;
  open.emplace_back(tree.add(fakeNode("window", "AXWindow", windowFrame)), windowFrame);

  while (tree.size() < size && !open.empty()) {
    auto [parent, frame] = open.front();
    open.pop_front();
    const std::string parentRole = tree.node(parent).role;
    const bool scrolls = parentRole == "AXScrollArea";
    const bool isTable = parentRole == "AXTable";
    const int count = fanout(random);
    // Scroll-area content is three viewports tall, so about two thirds of
    // it lies outside the clip.
    const double contentHeight = scrolls ? frame.height * 3 : frame.height;
    const double slot = contentHeight / count;
    for (int i = 0; i < count && tree.size() < size; ++i) {
      const GlobalRect childFrame{frame.x + 2, frame.y + slot * i, frame.width - 4, slot > 2 ? slot - 1 : 1};
      std::string role = isTable ? "AXRow" : kRoles[pickRole(random)].role;
      auto node = fakeNode("", role, childFrame);
      if (disabled(random)) node.isEnabled = false;
      const FakeElement child = tree.add(std::move(node), parent);
      // Tables report the rows inside their own frame as the visible ones.
      if (isTable && childFrame.maxY() <= frame.maxY()) tree.node(parent).visibleRows.push_back(child);
      if (isContainerRole(role)) open.emplace_back(child, childFrame);
    }
  }
  return tree;
}

void BM_HarvestWindow(benchmark::State& state) {
  const FakeElementTree tree = buildWindow(static_cast<std::size_t>(state.range(0)));
  const GlobalRect screen{0, 0, 1920, 1200};
  int64_t nodes = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    FakeElementReader reader(tree, testing::Recording::off);
    auto harvest = Traversal::harvest(
        FakeElement{0}, screen, reader, RoleTable::standard(), 1'000'000,
        [](const GlobalRect&) { return false; }, [] { return false; });
    nodes += harvest.nodesRead;
    found = harvest.found.size();
    benchmark::DoNotOptimize(harvest);
  }
  state.SetItemsProcessed(nodes);
  state.counters["treeSize"] = static_cast<double>(tree.size());
  state.counters["nodesRead"] = static_cast<double>(nodes / static_cast<int64_t>(state.iterations()));
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_HarvestWindow)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glintkey
