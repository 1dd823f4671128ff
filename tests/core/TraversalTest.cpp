/*
 * Checks the walk that turns a tree of accessibility elements into a list of clickable hints,
 * using a fake tree and a reader that logs its reads. A test builds nodes, adjusts the inputs held
 * by the fixture and calls `walk`, then compares the harvest and often the log too, since leaving
 * a subtree unread matters as much as leaving it out. Each walk starts with a new log, but the
 * records kept by the cover and stop callbacks run on from one walk to the next. A second fixture
 * adds a web area, where a search query takes the place of the plain child list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Traversal.h"
#include "tests/support/FakeElementTree.h"

namespace glintkey {
namespace {

using ::testing::ElementsAre;
using testing::FakeElement;
using testing::FakeElementReader;
using testing::FakeElementTree;
using testing::FakeNode;
using ::testing::IsEmpty;

// Default for both a node's frame and the walk's clip, so a node is fully visible unless a test
// says otherwise.
const GlobalRect kScreen{0, 0, 1000, 1000};

FakeNode node(std::string name, std::string role, std::optional<GlobalRect> frame = kScreen) {
  return testing::fakeNode(std::move(name), std::move(role), frame);
}

/// A tree, a recording reader over it, and the walk's knobs.
class TraversalTest : public ::testing::Test {
 protected:
  // Without a parent the node is in the tree but nobody's child. That suits a root, a search
  // result, or a node that the test links in by hand at a chosen position.
  FakeElement add(FakeNode n, std::optional<FakeElement> parent = std::nullopt) {
    return tree.add(std::move(n), parent);
  }

  // Runs one walk with the fixture's current settings. The reader is replaced first, so its log
  // covers this walk alone and can be examined afterwards.
  Harvest<FakeElement> walk(FakeElement root, GlobalRect clip = kScreen) {
    FakeElementReader fresh(tree);
    reader = fresh;
    return Traversal::harvest(
        root, clip, reader, *roles, maxNodes,
        [this](const GlobalRect& r) {
          // Records the rectangle before answering, so tests can check which part of an element
          // was asked about, and in what order.
          coverAsked.push_back(r);
          return isCovered(r);
        },
        [this] { return stopAfterAsks >= 0 && stopAsks++ >= stopAfterAsks; });
  }

  // Keeps the order of the harvest, which lets tests check the order of the walk by name.
  std::vector<std::string> foundNames(const Harvest<FakeElement>& h) const {
    std::vector<std::string> out;
    for (const auto& f : h.found) out.push_back(tree.name(f.element));
    return out;
  }

  FakeElementTree tree;
  FakeElementReader reader{tree};
  // Large enough not to matter in these small trees; tests of the limit lower it.
  int maxNodes = 6000;
  // A pointer, so that a test can switch to another role table. That table must outlive each walk
  // that uses it.
  const RoleTable* roles = &RoleTable::standard();
  /// `shouldStop` turns true once it has been asked this many times; -1 never.
  int stopAfterAsks = -1;
  // Runs on across walks, so set it to zero before a second walk that uses the stop. With
  // `stopAfterAsks` at 3, asks one to three see counts 0, 1 and 2 and get false; the fourth sees 3
  // and gets true. At -1 it is not counted at all.
  int stopAsks = 0;
  std::function<bool(const GlobalRect&)> isCovered = [](const GlobalRect&) { return false; };
  // Grows across walks as well; the tests that compare it do so after their first walk.
  std::vector<GlobalRect> coverAsked;
};

// Both limits are checked before the root is read, so a walk without budget returns an empty
// harvest and touches nothing. When both apply, the stop predicate is reported, not the node
// limit.
TEST_F(TraversalTest, NoReadWithoutBudgetOrTime) {
  struct Case {
    std::string_view name;
    int maxNodes;
    int stopAfterAsks;
    StopReason expected;
  };
  const Case cases[] = {
      {"zero nodes", 0, -1, StopReason::nodeLimit},
      {"negative nodes", -5, -1, StopReason::nodeLimit},
      {"stopped from the start", 6000, 0, StopReason::budget},
      {"stop wins over the node limit", 0, 0, StopReason::budget},
  };
  const FakeElement root = add(node("button", "AXButton"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    maxNodes = c.maxNodes;
    stopAfterAsks = c.stopAfterAsks;
    // The earlier rows may have advanced the counter, and each row must start counting from
    // nothing.
    stopAsks = 0;
    const auto h = walk(root);
    EXPECT_EQ(h,
              (Harvest<FakeElement>{.found = {}, .nodesRead = 0, .stop = c.expected, .webAreaResults = {}}));
    EXPECT_THAT(reader.reads, IsEmpty());
  }
}

// A root that is itself a hint ends the walk there. The button inside it is neither returned nor
// counted, so `nodesRead` is 1.
TEST_F(TraversalTest, HintRootIsTheWholeHarvest) {
  const FakeElement root = add(node("button", "AXButton", GlobalRect{10, 20, 30, 40}));
  add(node("inner", "AXButton"), root);
  const auto h = walk(root);
  EXPECT_EQ(h, (Harvest<FakeElement>{
                   .found = {{root, "AXButton", GlobalRect{10, 20, 30, 40}, ElementContent::native}},
                   .nodesRead = 1,
                   .stop = std::nullopt,
                   .webAreaResults = {}}));
  EXPECT_THAT(reader.childrenRead(), IsEmpty()) << "a hint's children are never read";
}

// The window's children come first (left, a, toolbar), then theirs (b, inner, c), then deep.
// Siblings keep the order in which they were added, and containers count as read without being
// returned.
TEST_F(TraversalTest, BreadthFirstInPlatformOrder) {
  const FakeElement root = add(node("window", "AXWindow"));
  const FakeElement left = add(node("left", "AXGroup"), root);
  add(node("a", "AXButton"), root);
  add(node("b", "AXButton"), left);
  const FakeElement toolbar = add(node("toolbar", "AXToolbar"), root);
  add(node("c", "AXCheckBox"), toolbar);
  add(node("deep", "AXLink"), add(node("inner", "AXGroup"), left));

  const auto h = walk(root);
  EXPECT_THAT(reader.factsRead(), ElementsAre("window", "left", "a", "toolbar", "b", "inner", "c", "deep"));
  EXPECT_THAT(foundNames(h), ElementsAre("a", "b", "c", "deep"));
  EXPECT_EQ(h.nodesRead, 8);
  EXPECT_EQ(h.stop, std::nullopt);
}

// In each row the parent's own facts are read, and that is enough to give up on what lies below
// it. The sibling after it proves that only this branch is lost and the walk goes on.
TEST_F(TraversalTest, PrunedSubtreesAreNeverRead) {
  struct Case {
    std::string_view name;
    FakeNode parent;
  };
  // Two rows mark the edge of the clip. The clip ends at x = 1000, so a frame starting there
  // shares a line with it but no area, and is pruned like one at 2000.
  const Case cases[] = {
      {"skip role", node("parent", "AXStaticText")},
      {"menu", node("parent", "AXMenu")},
      {"outside the clip", node("parent", "AXGroup", GlobalRect{2000, 0, 100, 100})},
      {"touching the clip edge only", node("parent", "AXGroup", GlobalRect{1000, 0, 100, 100})},
      {"unreadable", node("parent", "AXGroup").failingFacts(ReadError::unavailable)},
      {"unsupported", node("parent", "AXGroup").failingFacts(ReadError::unsupported)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each row, so nodes from the row before can't appear in the log or the
    // harvest.
    tree = FakeElementTree();
    const FakeElement root = add(node("root", "AXGroup"));
    const FakeElement parent = add(c.parent, root);
    add(node("hidden", "AXButton"), parent);
    add(node("sibling", "AXButton"), root);

    const auto h = walk(root);
    EXPECT_THAT(foundNames(h), ElementsAre("sibling"));
    EXPECT_THAT(reader.factsRead(), ElementsAre("root", "parent", "sibling"));
    EXPECT_EQ(h.nodesRead, 3) << "failed reads count too";
    EXPECT_EQ(h.stop, std::nullopt);
  }
}

// An element reported as covered takes its subtree with it: "under" is never read, nor is the
// cover callback asked about it. The window reaches to 500 but the clip ends at 400, so the first
// question is about 400 by 400.
TEST_F(TraversalTest, CoveredElementsAreDroppedWithTheirSubtree) {
  const FakeElement root = add(node("window", "AXWindow", GlobalRect{0, 0, 500, 500}));
  const FakeElement covered = add(node("covered", "AXGroup", GlobalRect{0, 0, 100, 100}), root);
  add(node("under", "AXButton", GlobalRect{0, 0, 10, 10}), covered);
  add(node("open", "AXButton", GlobalRect{200, 200, 10, 10}), root);
  // Matches one exact rectangle. The smaller button inside it would not count as covered, so its
  // absence comes from the pruning of its parent.
  isCovered = [](const GlobalRect& r) { return r == GlobalRect{0, 0, 100, 100}; };

  const auto h = walk(root, GlobalRect{0, 0, 400, 400});
  EXPECT_THAT(foundNames(h), ElementsAre("open"));
  EXPECT_THAT(reader.factsRead(), ElementsAre("window", "covered", "open"));
  EXPECT_THAT(coverAsked, ElementsAre(GlobalRect{0, 0, 400, 400}, GlobalRect{0, 0, 100, 100},
                                      GlobalRect{200, 200, 10, 10}))
      << "asked with the visible part, not the frame";
}

// Clipping containers cut down what their descendants may show. In the first row the scroll area
// spans x = 100 to 300 and the button 250 to 350, which leaves 250 to 300, a width of 50. A
// container with no frame or no area can't narrow anything, so the outer clip applies unchanged.
TEST_F(TraversalTest, ClippingNarrowsTheVisibleFrame) {
  struct Case {
    std::string_view name;
    FakeNode container;
    GlobalRect walkClip;
    GlobalRect button;
    std::optional<GlobalRect> expected;
  };
  const Case cases[] = {
      {"half outside a scroll area", node("c", "AXScrollArea", GlobalRect{100, 100, 200, 200}), kScreen,
       GlobalRect{250, 150, 100, 20}, GlobalRect{250, 150, 50, 20}},
      {"wholly outside a scroll area", node("c", "AXScrollArea", GlobalRect{100, 100, 200, 200}), kScreen,
       GlobalRect{400, 150, 100, 20}, std::nullopt},
      {"window partly outside the walk clip", node("c", "AXWindow", GlobalRect{10, 10, 100, 100}),
       GlobalRect{0, 0, 50, 50}, GlobalRect{0, 0, 100, 100}, GlobalRect{10, 10, 40, 40}},
      {"non-clipping group never narrows", node("c", "AXGroup", GlobalRect{100, 100, 10, 10}), kScreen,
       GlobalRect{500, 500, 30, 30}, GlobalRect{500, 500, 30, 30}},
      {"frameless clipping container passes the clip through", node("c", "AXScrollArea", std::nullopt),
       GlobalRect{0, 0, 50, 50}, GlobalRect{40, 40, 20, 20}, GlobalRect{40, 40, 10, 10}},
      {"zero-width clipping container passes the clip through",
       node("c", "AXScrollArea", GlobalRect{0, 0, 0, 500}), GlobalRect{0, 0, 50, 50},
       GlobalRect{40, 40, 20, 20}, GlobalRect{40, 40, 10, 10}},
      {"clips are nested, never widened", node("c", "AXScrollArea", GlobalRect{0, 0, 500, 500}),
       GlobalRect{100, 100, 50, 50}, GlobalRect{0, 0, 1000, 1000}, GlobalRect{100, 100, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree = FakeElementTree();
    // The root has no frame, so any narrowing seen in the result comes from the container or from
    // the walk's clip.
    const FakeElement root = add(node("root", "AXGroup", std::nullopt));
    const FakeElement container = add(c.container, root);
    add(node("button", "AXButton", c.button), container);

    const auto h = walk(root, c.walkClip);
    if (!c.expected) {
      EXPECT_THAT(h.found, IsEmpty());
      continue;
    }
    // Must be fatal: the next line reads the first element, which doesn't exist if nothing was
    // found.
    ASSERT_EQ(h.found.size(), 1u);
    EXPECT_EQ(h.found[0].visibleFrame, *c.expected);
  }
}

TEST_F(TraversalTest, HintsNeedEnabledAndAClickableArea) {
  // A target needs a visible part at least six pixels each way: toolkits
  // report hidden toggles and collapsed buttons a few pixels high.
  struct Case {
    std::string_view name;
    FakeNode hint;
    GlobalRect clip;
    bool found;
  };
  // The size rule applies to the visible part, not the frame. In the sliver row the button starts
  // at x = 1 and the clip ends at 6, so 5 of its 40 pixels remain and it is dropped. Exactly 6 by
  // 6 is kept, while 5.5 is not rounded up. A NaN coordinate is refused too.
  const Case cases[] = {
      {"enabled button", node("x", "AXButton", GlobalRect{1, 1, 40, 20}), kScreen, true},
      {"six pixels each way", node("x", "AXButton", GlobalRect{1, 1, 6, 6}), kScreen, true},
      {"five pixels high", node("x", "AXButton", GlobalRect{1, 1, 40, 5}), kScreen, false},
      {"five and a half pixels wide", node("x", "AXButton", GlobalRect{1, 1, 5.5, 20}), kScreen, false},
      {"a wide button clipped to a five-pixel sliver", node("x", "AXButton", GlobalRect{1, 1, 40, 20}),
       GlobalRect{0, 0, 6, 100}, false},
      {"disabled button", node("x", "AXButton").disabled(), kScreen, false},
      {"frameless button", node("x", "AXButton", std::nullopt), kScreen, false},
      {"zero height", node("x", "AXButton", GlobalRect{1, 1, 10, 0}), kScreen, false},
      {"negative width", node("x", "AXButton", GlobalRect{1, 1, -10, 10}), kScreen, false},
      {"NaN frame", node("x", "AXButton", GlobalRect{std::nan(""), 0, 10, 10}), kScreen, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree = FakeElementTree();
    const FakeElement root = add(node("root", "AXGroup"));
    add(c.hint, root);
    EXPECT_EQ(walk(root, c.clip).found.size(), c.found ? 1u : 0u);
  }
}

// Being enabled and having a frame are demands on hints, not on the containers above them. With no
// frames to clip by, the walk's clip is what cuts the button: it starts at 1 and the clip ends at
// 30, leaving 29 each way.
TEST_F(TraversalTest, DisabledAndFramelessContainersAreStillWalked) {
  const FakeElement root = add(node("window", "AXWindow", std::nullopt).disabled());
  const FakeElement group = add(node("group", "AXGroup", std::nullopt).disabled(), root);
  add(node("ok", "AXButton", GlobalRect{1, 1, 50, 50}), group);
  const auto h = walk(root, GlobalRect{0, 0, 30, 30});
  ASSERT_THAT(foundNames(h), ElementsAre("ok"));
  EXPECT_EQ(h.found[0].visibleFrame, (GlobalRect{1, 1, 29, 29}))
      << "judged under the clip passed to the walk";
}

TEST_F(TraversalTest, UnframedContainersAreWalkedWhereverTheirFrameLies) {
  // A list popped up under its combo box, whose menu reports a strip above
  // the list: outside the clip, covered, yet its items are what shows.
  const RoleTable popups = RoleTable::standard().forPopups();
  roles = &popups;
  const FakeElement root = add(node("combo", "AXGroup", std::nullopt));
  const FakeElement menu = add(node("menu", "AXMenu", GlobalRect{12, 643, 75, 10}), root);
  add(node("two", "AXMenuItem", GlobalRect{13, 701, 58, 31}), menu);
  add(node("stale", "AXMenuItem", GlobalRect{13, 645, 58, 20}), menu);
  // Everything starting above y = 669 counts as covered. That takes in the menu at 643 and "stale"
  // at 645 but not "two" at 701, so finding "two" proves that the menu's own cover did not prune
  // it.
  isCovered = [](const GlobalRect& r) { return r.y < 669; };

  const auto h = walk(root, GlobalRect{0, 0, 1000, 1000});
  EXPECT_THAT(foundNames(h), ElementsAre("two"));
  EXPECT_THAT(reader.factsRead(), ElementsAre("combo", "menu", "two", "stale"));
  EXPECT_THAT(coverAsked, ElementsAre(GlobalRect{13, 701, 58, 31}, GlobalRect{13, 645, 58, 20}))
      << "the menu's own frame is neither clipped nor asked about";

  // Same tree and same cover, so "two" would still be visible; only the role table now makes the
  // walk skip the menu.
  roles = &RoleTable::standard();
  EXPECT_THAT(walk(root).found, IsEmpty()) << "in a window a menu is skipped";
}

// A table's visible rows replace its full child list, which keeps long tables cheap to walk. The
// row is a hint itself, so the walk stops there and the button in its cell is not read.
TEST_F(TraversalTest, TablesReadOnlyTheirVisibleRows) {
  const FakeElement root = add(node("window", "AXWindow"));
  const FakeElement table = add(node("table", "AXTable"), root);
  const FakeElement shown = tree.add(node("shown", "AXRow"));
  const FakeElement offscreen = add(node("offscreen", "AXRow"), table);
  // Linked by hand as the second child, after the offscreen row. Reading plain children would
  // therefore log "offscreen" first.
  tree.node(table).children.push_back(shown);
  tree.node(table).visibleRows = {shown};
  add(node("cell", "AXButton"), shown);

  const auto h = walk(root);
  EXPECT_THAT(foundNames(h), ElementsAre("shown"));
  EXPECT_THAT(reader.factsRead(), ElementsAre("window", "table", "shown"));
  (void)offscreen;
}

/// A web area under a window, with what its search query answers.
class WebAreaTest : public TraversalTest {
 protected:
  // Gives each test a window with an empty web area. These are the first two nodes in the tree,
  // which matters where a test names elements by number.
  void SetUp() override {
    root = add(node("window", "AXWindow"));
    web = add(node("web", "AXWebArea"), root);
  }
  FakeElement root;
  FakeElement web;
};

// Query results are treated as a flat list. The link is returned, the disabled button is judged
// and dropped, and the group is judged but not opened, so "inside" stays unread.
TEST_F(WebAreaTest, SearchResultsAreJudgedButNeverDescended) {
  const FakeElement link = tree.add(node("link", "AXLink", GlobalRect{10, 10, 20, 20}));
  const FakeElement disabled = tree.add(node("disabled", "AXButton").disabled());
  const FakeElement group = tree.add(node("group", "AXGroup"));
  add(node("inside", "AXButton"), group);
  tree.node(web).searchResults = {link, disabled, group};
  add(node("child", "AXButton"), web);  // plain children are not read when the query works

  const auto h = walk(root);
  EXPECT_EQ(
      h.found,
      (std::vector<Found<FakeElement>>{{link, "AXLink", GlobalRect{10, 10, 20, 20}, ElementContent::web}}));
  // Counts what the query returned, not what was kept: three results, one of them a hint.
  EXPECT_THAT(h.webAreaResults, ElementsAre(3));
  EXPECT_THAT(reader.factsRead(), ElementsAre("window", "web", "link", "disabled", "group"));
  // The query is logged as the web area's children read, so "web" appears once although its plain
  // children were not fetched.
  EXPECT_THAT(reader.childrenRead(), ElementsAre("window", "web"));
  EXPECT_EQ(h.nodesRead, 5);
}

// The link spans 50 to 150 and passes the web area's edge at 100, yet stays whole because the
// outer clip reaches 200. The one at 300 lies outside that clip and is dropped.
TEST_F(WebAreaTest, SearchResultsAreClippedByTheEnclosingClip) {
  tree.node(web).frame = GlobalRect{0, 0, 100, 100};  // a web area does not clip by itself
  const FakeElement inside = tree.add(node("inside", "AXLink", GlobalRect{50, 50, 100, 100}));
  const FakeElement outside = tree.add(node("outside", "AXLink", GlobalRect{300, 300, 10, 10}));
  tree.node(web).searchResults = {inside, outside};

  const auto h = walk(root, GlobalRect{0, 0, 200, 200});
  ASSERT_THAT(foundNames(h), ElementsAre("inside"));
  EXPECT_EQ(h.found[0].visibleFrame, (GlobalRect{50, 50, 100, 100}));
}

// A query that answers with nothing adds a 0, which differs from no entry at all, the mark of a
// query that failed. Losing its frame does not keep the web area from being queried; it is only
// counted separately.
TEST_F(WebAreaTest, EmptyQueryStillCountsAsAResultAndAWebAreaWithoutAFrameIsCounted) {
  const auto framed = walk(root);
  EXPECT_THAT(framed.webAreaResults, ElementsAre(0));
  EXPECT_THAT(framed.found, IsEmpty());
  EXPECT_EQ(framed.unframedWebAreas, 0);

  tree.node(web).frame = std::nullopt;
  const auto unframed = walk(root);
  EXPECT_THAT(unframed.webAreaResults, ElementsAre(0));
  EXPECT_EQ(unframed.unframedWebAreas, 1);
}

// Without a query the walk goes through the web area's children like those of any container, and
// the web mark passes down through the group to the button. The fallback leaves no entry in
// `webAreaResults`.
TEST_F(WebAreaTest, UnsupportedQueryFallsBackToPlainChildrenMarkedWeb) {
  tree.node(web).searchError = ReadError::unsupported;
  const FakeElement group = add(node("group", "AXGroup"), web);
  add(node("deep", "AXButton", GlobalRect{5, 5, 6, 6}), group);
  add(node("native", "AXButton", GlobalRect{9, 9, 9, 9}), root);

  const auto h = walk(root);
  // Elements are numbered from 0 in the order they were added: window, web, group, deep, native.
  // "native" comes first because it lies one level higher than "deep".
  EXPECT_EQ(h.found, (std::vector<Found<FakeElement>>{
                         {FakeElement{4}, "AXButton", GlobalRect{9, 9, 9, 9}, ElementContent::native},
                         {FakeElement{3}, "AXButton", GlobalRect{5, 5, 6, 6}, ElementContent::web},
                     }));
  EXPECT_THAT(h.webAreaResults, IsEmpty());
  EXPECT_EQ(h.stop, std::nullopt);
}

// Only an unsupported query is followed by a read of the plain children, and "web" then appears
// twice in the log. That second read is not repeated. An unavailable answer counts as no children,
// while an unresponsive one ends the walk.
TEST_F(WebAreaTest, QueryFailuresOtherThanUnsupportedDoNotRetry) {
  struct Case {
    std::string_view name;
    ReadError searchError;
    std::optional<ReadError> childrenError;
    std::vector<std::string> childrenRead;
    std::optional<StopReason> stop;
  };
  const Case cases[] = {
      {"unavailable query", ReadError::unavailable, std::nullopt, {"window", "web"}, std::nullopt},
      {"unresponsive query",
       ReadError::unresponsive,
       std::nullopt,
       {"window", "web"},
       StopReason::unresponsive},
      {"unsupported then unresponsive",
       ReadError::unsupported,
       ReadError::unresponsive,
       {"window", "web", "web"},
       StopReason::unresponsive},
      {"unsupported twice: one retry only",
       ReadError::unsupported,
       ReadError::unsupported,
       {"window", "web", "web"},
       std::nullopt},
  };
  add(node("child", "AXButton"), web);
  // Judged before the web area, so it is kept even when the walk stops at
  // the web area's children.
  const FakeElement sibling = tree.add(node("sibling", "AXButton"));
  auto& rootChildren = tree.node(root).children;
  // Put at the front because `add` would have appended it behind the web area, where a stopped
  // walk would not reach it.
  rootChildren.insert(rootChildren.begin(), sibling);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.node(web).searchError = c.searchError;
    tree.node(web).childrenError = c.childrenError;
    const auto h = walk(root);
    EXPECT_EQ(reader.childrenRead(), c.childrenRead);
    EXPECT_THAT(h.webAreaResults, IsEmpty());
    EXPECT_EQ(h.stop, c.stop);
    EXPECT_EQ(h.found.size(), 1u);
    EXPECT_EQ(h.found[0].element, sibling);
  }
}

// Results are judged one by one, and stopping midway keeps the earlier ones. With a limit of 4,
// window, web, l1 and l2 use up the budget while l3 waits. In the other row l2 is read but fails,
// so only l1 is kept.
TEST_F(WebAreaTest, StopDuringSearchResultsKeepsWhatWasFound) {
  struct Case {
    std::string_view name;
    int maxNodes;
    std::optional<ReadError> l2Error;
    std::vector<std::string> found;
    std::vector<std::string> factsRead;
    StopReason stop;
  };
  const Case cases[] = {
      {"node limit", 4, std::nullopt, {"l1", "l2"}, {"window", "web", "l1", "l2"}, StopReason::nodeLimit},
      {"unresponsive result",
       100,
       ReadError::unresponsive,
       {"l1"},
       {"window", "web", "l1", "l2"},
       StopReason::unresponsive},
  };
  std::vector<FakeElement> results;
  for (std::string name : {"l1", "l2", "l3", "l4"}) results.push_back(tree.add(node(name, "AXLink")));
  tree.node(web).searchResults = results;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    maxNodes = c.maxNodes;
    // Set for each row, so one without an error clears whatever was there before.
    tree.node(results[1]).factsError = c.l2Error;
    const auto h = walk(root);
    EXPECT_EQ(foundNames(h), c.found);
    EXPECT_EQ(reader.factsRead(), c.factsRead);
    EXPECT_EQ(h.stop, c.stop);
    // The count is taken when the query answers, so it is 4 even though the walk stops before l3.
    EXPECT_THAT(h.webAreaResults, ElementsAre(4));
  }
}

// Reaching the limit is no stop in itself; something must still be waiting. A root and two buttons
// use a budget of 3 exactly and finish normally, while a third button makes the same budget fall
// short.
TEST_F(TraversalTest, NodeLimitOnlyWhenAnotherElementWaits) {
  struct Case {
    std::string_view name;
    int maxNodes;
    int buttons;
    std::optional<StopReason> stop;
    int nodesRead;
  };
  const Case cases[] = {
      {"budget used exactly, nothing waiting", 3, 2, std::nullopt, 3},
      {"one element waiting", 3, 3, StopReason::nodeLimit, 3},
      {"budget to spare", 10, 3, std::nullopt, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree = FakeElementTree();
    const FakeElement root = add(node("root", "AXGroup"));
    for (int i = 0; i < c.buttons; ++i) add(node("b" + std::to_string(i), "AXButton"), root);
    maxNodes = c.maxNodes;
    const auto h = walk(root);
    EXPECT_EQ(h.stop, c.stop);
    EXPECT_EQ(h.nodesRead, c.nodesRead);
    // One less than the nodes read, because the root is a group and not a hint.
    EXPECT_EQ(h.found.size(), static_cast<size_t>(c.nodesRead - 1));
  }
}

// The walk does not remember which elements it has seen: a tree of one node that is its own child
// is read 50 times. The node limit is what ends such a loop.
TEST_F(TraversalTest, CyclesEndAtTheNodeLimit) {
  const FakeElement root = add(node("loop", "AXGroup"));
  tree.node(root).children.push_back(root);
  maxNodes = 50;
  const auto h = walk(root);
  EXPECT_EQ(h.stop, StopReason::nodeLimit);
  EXPECT_EQ(h.nodesRead, 50);
}

// An unresponsive element ends the whole walk, unlike one that is merely unavailable, which costs
// only its own branch. It makes no difference whether its facts or its children fail. What was
// found before is kept, and the failed read is counted.
TEST_F(TraversalTest, UnresponsiveReadsEndTheWalkWithWhatWasFound) {
  struct Case {
    std::string_view name;
    bool failFacts;
    std::vector<std::string> factsRead;
  };
  const Case cases[] = {
      // Either way nothing is read after the group: b2 and b3 are never judged.
      {"facts read", true, {"root", "b1", "group"}},
      {"children read", false, {"root", "b1", "group"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree = FakeElementTree();
    const FakeElement root = add(node("root", "AXGroup"));
    add(node("b1", "AXButton"), root);
    const FakeElement group = add(node("group", "AXGroup"), root);
    add(node("b2", "AXButton"), root);
    add(node("b3", "AXButton"), group);
    // Both rows give the same log, since the group's facts are logged whether that read fails or
    // the one for its children does.
    if (c.failFacts)
      tree.node(group).factsError = ReadError::unresponsive;
    else
      tree.node(group).childrenError = ReadError::unresponsive;

    const auto h = walk(root);
    EXPECT_EQ(h.stop, StopReason::unresponsive);
    EXPECT_EQ(reader.factsRead(), c.factsRead);
    EXPECT_EQ(h.nodesRead, static_cast<int>(c.factsRead.size()));
    EXPECT_EQ(foundNames(h).front(), "b1");
    EXPECT_EQ(std::ranges::count(foundNames(h), "b3"), 0);
  }
}

// The group was read without trouble and only its child list is missing, so the walk moves on to
// "kept" and reports no stop.
TEST_F(TraversalTest, UnavailableChildrenAreLikeNoChildren) {
  const FakeElement root = add(node("root", "AXGroup"));
  const FakeElement group = add(node("group", "AXGroup"), root);
  add(node("lost", "AXButton"), group);
  add(node("kept", "AXButton"), root);
  tree.node(group).childrenError = ReadError::unavailable;
  const auto h = walk(root);
  EXPECT_THAT(foundNames(h), ElementsAre("kept"));
  EXPECT_EQ(h.stop, std::nullopt);
}

TEST_F(TraversalTest, StopPredicateIsAskedBeforeEveryRead) {
  // Asks: facts(root), children(root), facts(b1), facts(b2) -> stops before b2.
  const FakeElement root = add(node("root", "AXGroup"));
  add(node("b1", "AXButton"), root);
  add(node("b2", "AXButton"), root);
  // The fourth ask is refused, which leaves two nodes read: the root and b1. No ask falls between
  // b1 and b2, because a hint's children are not read.
  stopAfterAsks = 3;
  const auto h = walk(root);
  EXPECT_THAT(foundNames(h), ElementsAre("b1"));
  EXPECT_EQ(h.stop, StopReason::budget);
  EXPECT_EQ(h.nodesRead, 2);

  // Stopping right before the children read: no children are read.
  stopAfterAsks = 1;
  // The first walk left the counter at 4. Without this reset the second walk would stop before
  // reading the root, and the check below would pass without showing anything about the children
  // read.
  stopAsks = 0;
  const auto early = walk(root);
  EXPECT_EQ(early.stop, StopReason::budget);
  EXPECT_THAT(reader.childrenRead(), IsEmpty());
}

}  // namespace
}  // namespace glintkey
