/*
 * Checks three questions about screen elements against a front-to-back stack of windows: whether a
 * point of an element can be seen, whether a rectangle of it lies wholly under one window in
 * front, and which candidates of a list survive. The constant kDesk serves as the common stack,
 * and its order matters because the first window that counts decides. An element's home window
 * follows from its surface: by window number, by layer, or for the Dock by layer and process
 * together. The filter applies the point test to the centre of each frame, requires that centre to
 * be on a display, and then removes duplicates.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/Visibility.h"

namespace glintkey {
namespace {

// Passed as our own process id. It exempts our windows from hiding others on the overlay layer
// only: window 1 is skipped, while window 8, on layer 0, hides what lies under it.
constexpr PID self{99};
// Owns window 41 but not window 40 on the same layer, so the Dock rows can tell a match by layer
// from a match by layer and owner.
constexpr PID dockApp{50};

// Defaults give an ordinary opaque window, so a row names the layer or alpha only where it
// matters. An alpha of 0 makes the window transparent.
WindowInfo window(uint32_t id, int32_t owner, GlobalRect bounds, int64_t layer = 0, double alpha = 1) {
  return {.id = WindowID(id),
          .owner = PID(owner),
          .ownerName = {},
          .layer = layer,
          .alpha = alpha,
          .bounds = bounds};
}

/// Front to back: our overlay panel over everything, a transparent window,
/// the status window in front of the menu bar, our settings window over a
/// back window, two ordinary windows, and two layer-20 windows of which only
/// the lower one is the Dock's.
const WindowSnapshot kDesk(std::vector<WindowInfo>{
    window(1, self.raw(), {0, 0, 1440, 900}, WindowLayer::overlay),
    window(5, 70, {0, 100, 50, 50}, 0, 0),
    window(6, 88, {1200, 0, 30, 24}, WindowLayer::status),
    window(7, 88, {0, 0, 1440, 24}, WindowLayer::mainMenu),
    window(8, self.raw(), {600, 600, 100, 100}),
    window(10, 10, {100, 100, 200, 200}),
    window(20, 20, {0, 0, 500, 500}),
    window(30, 30, {550, 550, 300, 300}),
    window(40, 60, {0, 800, 1440, 50}, WindowLayer::dock),
    window(41, dockApp.raw(), {0, 850, 1440, 50}, WindowLayer::dock),
});

// The scan goes front to back and stops at the home window or at the first other window that
// contains the point and occludes. For {150, 150} and window 20, window 1 is our overlay and is
// skipped, window 5 ends at x = 50, and window 10 spans 100 to 300 both ways, so it is hit first
// and the answer is false. Reaching the end without a hit is also false.
TEST(VisibilityIsVisible, FirstWindowContainingThePointDecides) {
  struct Case {
    std::string_view name;
    GlobalPoint point;
    Surface surface;
    // The process that owns the element, not necessarily the window. Menu bar and status rows use
    // 300 and 120 on windows owned by 88 and still match; in the Dock rows this id decides the
    // result.
    int32_t pid;
    bool visible;
  };
  // Edges are half-open: window 10 starts at 100 and is 200 wide, so x = 299.5 is inside and x =
  // 300 falls through to window 20. The home check comes before the transparency check, which is
  // why window 5 with alpha 0 is visible as a home yet hides nothing of window 20. The two Dock
  // windows meet at y = 850, so y = 820 hits window 40 of process 60 and y = 860 hits window 41 of
  // the Dock.
  const Case cases[] = {
      {"uncovered part of a back window", {50, 50}, Surface::window(WindowID(20)), 20, true},
      {"under a front window", {150, 150}, Surface::window(WindowID(20)), 20, false},
      {"the front window itself", {150, 150}, Surface::window(WindowID(10)), 10, true},
      {"just inside the right edge", {299.5, 150}, Surface::window(WindowID(10)), 10, true},
      {"right edge is outside the home window", {300, 150}, Surface::window(WindowID(10)), 10, false},
      {"bottom edge is outside the home window", {50, 500}, Surface::window(WindowID(20)), 20, false},
      {"left and top edges are inside", {100, 100}, Surface::window(WindowID(10)), 10, true},
      {"a transparent window hides nothing", {10, 110}, Surface::window(WindowID(20)), 20, true},
      {"a transparent home window still counts", {10, 110}, Surface::window(WindowID(5)), 70, true},
      {"our settings window hides what it covers", {650, 650}, Surface::window(WindowID(30)), 30, false},
      {"beside our settings window", {800, 800}, Surface::window(WindowID(30)), 30, true},
      {"unknown window", {50, 50}, Surface::window(WindowID(999)), 20, false},
      {"outside every window", {1000, 300}, Surface::window(WindowID(20)), 20, false},
      {"a popup is its own window", {150, 150}, Surface::popup(WindowID(10)), 10, true},
      {"a popup's item under a window in front of it", {150, 150}, Surface::popup(WindowID(20)), 20, false},
      {"menu bar item on the menu-bar window", {10, 10}, Surface::menuBar(), 300, true},
      {"status item on the status window", {1210, 10}, Surface::statusItem(), 120, true},
      {"status item off the status window is behind the menu bar",
       {10, 10},
       Surface::statusItem(),
       120,
       false},
      {"Dock item on the Dock's window", {10, 860}, Surface::dock(), dockApp.raw(), true},
      {"Dock item of another process on the Dock's window", {10, 860}, Surface::dock(), 60, false},
      {"Dock item of that process on its own layer-20 window", {10, 820}, Surface::dock(), 60, true},
      {"Dock item on another process's layer-20 window", {10, 820}, Surface::dock(), dockApp.raw(), false},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message. The expectation is non-fatal, so one failing row does
    // not stop the rest.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Visibility::isVisible(c.point, c.surface, PID(c.pid), kDesk, self), c.visible);
  }
}

// A rectangle is covered when one occluding window in front of the home contains it whole; partial
// covers are not added up. {110, 110, 50, 50} ends at 160 and fits inside window 10, but starting
// at x = 90 leaves 10 units outside it, so that row is false.
TEST(VisibilityCoverTest, OnlySingleOccludingWindowsInFrontOfTheHomeCover) {
  struct Case {
    std::string_view name;
    Surface surface;
    int32_t pid;
    GlobalRect rect;
    bool covered;
  };
  // The home window bounds the search. {600, 560, 10, 10} lies in window 30, which is behind
  // window 20 and so does not count; with the unknown home 999 the whole stack is searched and the
  // same rectangle is covered. For the Dock, the home is window 41, so window 40 in front of it
  // covers y = 810 to 820. An empty rectangle is never covered, even at a position inside window
  // 10.
  const Case cases[] = {
      {"inside a front window", Surface::window(WindowID(20)), 20, {110, 110, 50, 50}, true},
      {"exactly a front window's bounds", Surface::window(WindowID(20)), 20, {100, 100, 200, 200}, true},
      {"sticking out of the front window", Surface::window(WindowID(20)), 20, {90, 110, 50, 50}, false},
      {"covered only by two windows together", Surface::window(WindowID(20)), 20, {280, 10, 40, 100}, false},
      {"empty rectangle", Surface::window(WindowID(20)), 20, {110, 110, 0, 10}, false},
      {"under our overlay panel only", Surface::window(WindowID(20)), 20, {400, 400, 10, 10}, false},
      {"under a transparent window only", Surface::window(WindowID(20)), 20, {10, 110, 10, 10}, false},
      {"a window behind the home does not cover",
       Surface::window(WindowID(20)),
       20,
       {600, 560, 10, 10},
       false},
      {"no home window: every occluding window covers",
       Surface::window(WindowID(999)),
       20,
       {600, 560, 10, 10},
       true},
      {"under our settings window", Surface::window(WindowID(30)), 30, {610, 610, 10, 10}, true},
      {"menu bar: the status window is in front", Surface::menuBar(), 300, {1205, 2, 10, 10}, true},
      {"menu bar: ordinary windows are behind", Surface::menuBar(), 300, {110, 110, 10, 10}, false},
      {"Dock: the other layer-20 window is in front",
       Surface::dock(),
       dockApp.raw(),
       {10, 810, 10, 10},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The home depends on surface and process, so each row builds its own test and then asks it
    // about one rectangle.
    const CoverTest covered = Visibility::coverTest(c.surface, PID(c.pid), kDesk, self);
    EXPECT_EQ(covered(c.rect), c.covered);
  }
}

// Window 2 is the home, and the only window before it is our own on layer 1000, which must not
// count although it contains every rectangle asked about.
TEST(VisibilityCoverTest, FrontmostWindowIsNeverCovered) {
  const WindowSnapshot snapshot(std::vector<WindowInfo>{window(1, self.raw(), {0, 0, 1440, 900}, 1000),
                                                        window(2, 10, {0, 0, 800, 600}),
                                                        window(3, 20, {0, 0, 1440, 900})});
  const CoverTest covered = Visibility::coverTest(Surface::window(WindowID(2)), PID(10), snapshot, self);
  // The last rectangle reaches x = 1000 and y = 800, beyond the home's 800 by 600. Window 3
  // contains it but lies behind, so it still must not cover.
  for (const GlobalRect& r :
       {GlobalRect{0, 0, 800, 600}, GlobalRect{10, 10, 1, 1}, GlobalRect{700, 500, 300, 300}}) {
    EXPECT_FALSE(covered(r));
  }
}

using TestCandidate = Candidate<int>;

// The target is a plain number that serves as a tag, so a test can tell which of two otherwise
// equal candidates survived.
TestCandidate candidate(int target, int32_t pid, Surface surface, GlobalRect frame) {
  return {.target = target, .pid = PID(pid), .surface = surface, .frame = frame};
}

// The expected results show the order of work: visibility first, duplicates second. In the row
// with an invisible status item, candidates 1 and 3 share a frame and a process, but their centre
// {25, 12} is on the menu bar and not on the status window, so both vanish without a duplicate
// record.
TEST(VisibilityFilter, KeepsVisibleCandidatesAndOneOfEachDuplicate) {
  // The displays cover x from 0 to 100 and from 200 to 300, leaving a gap. Candidate 2 has its
  // centre at x = 150, in the gap; candidate 4 has it at exactly 100, which is already outside the
  // first display.
  const std::vector<Display> twoApart{{.id = DisplayID(1), .bounds = {0, 0, 100, 100}},
                                      {.id = DisplayID(2), .bounds = {200, 0, 100, 100}}};
  // Spans both displays and the gap, so the window test passes for each candidate in that row and
  // only the display check can drop one.
  const WindowSnapshot wide(std::vector<WindowInfo>{window(3, 30, {0, 0, 300, 100})});
  const std::vector<Display> screen{{.id = DisplayID(1), .bounds = {0, 0, 1440, 900}}};
  // Has the bounds of window 6, so its centre {1215, 12} is on the status window.
  const GlobalRect item{1200, 0, 30, 24};
  const Surface status = Surface::statusItem();
  const Surface w20 = Surface::window(WindowID(20));
  // A transparent status window is still home to its items and hides nothing
  // of the menu bar behind it.
  const WindowSnapshot clearStatus(std::vector<WindowInfo>{
      window(6, 88, item, WindowLayer::status, 0), window(7, 88, {0, 0, 1440, 24}, WindowLayer::mainMenu)});

  struct Case {
    std::string_view name;
    WindowSnapshot snapshot;
    std::vector<Display> displays;
    // When set, a status item of this process loses to one of another owner with the same frame,
    // even if its pid is lower: 400 yields to 900. When empty, pids alone decide.
    std::optional<PID> controlCenter;
    std::vector<TestCandidate> input;
    // Targets of the survivors, in input order.
    std::vector<int> kept;
    // Each record holds the frame, the pid kept and the pid dropped, in input order of the dropped
    // items. The kept pid is the final winner: with 700, 400 and 500, both records name 500,
    // although it comes last. Repeats among other surfaces leave no record.
    std::vector<StatusItemDuplicate> dropped;
  };
  // In the row about centres, candidate 1 has its centre at {110, 110}, under window 10, and is
  // dropped. Candidate 2 is 119.5 high from y = 40, so its centre is at 99.75, just above window
  // 10's top edge at 100, and it stays although its lower part is covered. In the signed row, -5
  // beats 5; compared as unsigned numbers it would lose.
  const Case cases[] = {
      {"centre in the gap between displays is dropped",
       wide,
       twoApart,
       std::nullopt,
       {candidate(1, 30, Surface::window(WindowID(3)), {40, 40, 20, 20}),
        candidate(2, 30, Surface::window(WindowID(3)), {140, 40, 20, 20}),
        candidate(3, 30, Surface::window(WindowID(3)), {240, 40, 20, 20}),
        candidate(4, 30, Surface::window(WindowID(3)), {90, 40, 20, 20})},
       {1, 3},
       {}},
      {"no displays keep nothing",
       kDesk,
       {},
       std::nullopt,
       {candidate(1, 20, w20, {40, 40, 20, 20})},
       {},
       {}},
      {"the centre decides, not how much of the frame is covered",
       kDesk,
       screen,
       std::nullopt,
       {candidate(1, 20, w20, {60, 60, 100, 100}), candidate(2, 20, w20, {120, 40, 40, 119.5}),
        candidate(3, 20, w20, {60, 30, 20, 20})},
       {2, 3},
       {}},
      {"a status item from Control Center yields to another owner",
       kDesk,
       screen,
       PID(400),
       {candidate(1, 400, status, item), candidate(2, 900, status, item)},
       {2},
       {{item, PID(900), PID(400)}}},
      {"the lower pid wins among other owners, wherever it comes",
       kDesk,
       screen,
       PID(400),
       {candidate(1, 700, status, item), candidate(2, 400, status, item), candidate(3, 500, status, item)},
       {3},
       {{item, PID(500), PID(700)}, {item, PID(500), PID(400)}}},
      {"without Control Center the lower pid wins",
       kDesk,
       screen,
       std::nullopt,
       {candidate(1, 900, status, item), candidate(2, 400, status, item)},
       {2},
       {{item, PID(400), PID(900)}}},
      {"pids compare signed",
       kDesk,
       screen,
       std::nullopt,
       {candidate(1, 5, status, item), candidate(2, -5, status, item)},
       {2},
       {{item, PID(-5), PID(5)}}},
      {"the same owner twice keeps the earlier item",
       kDesk,
       screen,
       std::nullopt,
       {candidate(1, 900, status, item), candidate(2, 900, status, item)},
       {1},
       {{item, PID(900), PID(900)}}},
      {"different frames are different items",
       kDesk,
       screen,
       PID(400),
       {candidate(1, 400, status, item), candidate(2, 900, status, {1200, 0, 30, 23})},
       {1, 2},
       {}},
      {"an invisible status item takes no part",
       kDesk,
       screen,
       std::nullopt,
       {candidate(1, 100, status, {10, 0, 30, 24}), candidate(2, 900, status, item),
        candidate(3, 100, status, {10, 0, 30, 24})},
       {2},
       {}},
      {"an element reached twice is kept once, without a record",
       kDesk,
       screen,
       std::nullopt,
       {candidate(1, 20, w20, {30, 30, 20, 20}), candidate(2, 20, w20, {30, 30, 20, 20}),
        candidate(3, 20, w20, {30, 30, 20, 21})},
       {1, 3},
       {}},
      {"equal frames of different pids both stay",
       kDesk,
       screen,
       std::nullopt,
       {candidate(1, 20, w20, {30, 30, 20, 20}), candidate(2, 21, w20, {30, 30, 20, 20})},
       {1, 2},
       {}},
      {"the repeat check ignores the surface",
       kDesk,
       screen,
       std::nullopt,
       {candidate(1, 300, Surface::menuBar(), {10, 0, 20, 20}), candidate(2, 300, w20, {10, 0, 20, 20})},
       {1},
       {}},
      {"status items and other candidates do not repeat each other",
       clearStatus,
       screen,
       std::nullopt,
       {candidate(1, 88, status, item), candidate(2, 88, Surface::menuBar(), item),
        candidate(3, 88, status, item)},
       {1, 2},
       {{item, PID(88), PID(88)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the same own process id as the other functions, so our overlay does not hide
    // candidates here either.
    const auto result = Visibility::filter(c.input, c.snapshot, c.displays, self, c.controlCenter);
    std::vector<int> kept;
    for (const TestCandidate& k : result.candidates) kept.push_back(k.target);
    EXPECT_EQ(kept, c.kept);
    // Compares whole records including their order, so a row with an empty list also proves that
    // nothing was reported.
    EXPECT_EQ(result.droppedStatusItems, c.dropped);
  }
}

// NaN compares false with everything, itself included, so frames holding it cannot be sorted or
// matched reliably. Items 1 and 2 must drop out without a record, and they must not take item 3
// with them, although their pids 900 and 901 are lower than its 902.
TEST(VisibilityFilter, UnorderableFramesNeverMergeOrCrash) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Display> screen{{.id = DisplayID(1), .bounds = {0, 0, 1440, 900}}};
  // A NaN size puts the centre nowhere: the item cannot be shown.
  const std::vector<TestCandidate> input{candidate(1, 900, Surface::statusItem(), {1200, 0, nan, 24}),
                                         candidate(2, 901, Surface::statusItem(), {1200, 0, nan, 24}),
                                         candidate(3, 902, Surface::statusItem(), {1200, 0, 30, 24})};
  const auto result = Visibility::filter(input, kDesk, screen, self, std::nullopt);
  // Fatal on purpose: the next line indexes the first element, which would be undefined on an
  // empty list.
  ASSERT_EQ(result.candidates.size(), 1u);
  EXPECT_EQ(result.candidates[0].target, 3);
  EXPECT_TRUE(result.droppedStatusItems.empty());
}

}  // namespace
}  // namespace glintkey
