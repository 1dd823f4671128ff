/*
 * Checks where hint badges land on displays, at three levels. The first tests give a board of
 * hints and a display list to the layout and compare whole results: display choice, typed count
 * and order. The middle ones pass elements with badge sizes straight to the arranging step, first
 * as exact positions on a small display, then as crowded screens where only general properties are
 * checked through a shared helper. The last tests join both by laying out a board with a size
 * callback, then check character counting. Geometry helpers here recompute boxes and overlaps on
 * their own, so the expectations do not lean on the code under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/BadgeLayout.h"

namespace glintkey {
namespace {

using Target = int;

}  // namespace

// The PrintTo overloads stay outside the unnamed namespaces because GoogleTest finds them by
// argument-dependent lookup, which does not look into an unnamed namespace nested in the type's
// own.
void PrintTo(const LocalPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
void PrintTo(const Badge& b, std::ostream* os) {
  *os << b.text << " at ";
  PrintTo(b.origin, os);
}
// Prints only the display's id, not its bounds, so two results that differ only in bounds look the
// same in a failure message.
void PrintTo(const DisplayBadges& d, std::ostream* os) {
  *os << "display " << d.display.id.raw() << ":";
  for (const Badge& b : d.badges) {
    *os << " ";
    PrintTo(b, os);
  }
}

namespace {

// The two displays share the edge x = 1440 but differ in height: below y = 900 the left one has
// ended while the right one runs on to 1080. Several rows depend on that step and on the right
// edge at 1440 + 1920 = 3360.
const Display kLeft{DisplayID(1), {0, 0, 1440, 900}};
const Display kRight{DisplayID(2), {1440, 0, 1920, 1080}};

// The tests vary only the label and frame; the process id and surface are fixed filler. The
// designated initialisers must keep the order in which the fields are declared.
Hint<Target> hint(std::string label, GlobalRect frame, Target target = 0) {
  return {std::move(label), {.target = target, .pid = PID(9), .surface = Surface::menuBar(), .frame = frame}};
}

// The anchor is the frame's top-left corner, and the origin is that corner relative to the chosen
// display. For the frame {1400, 950, 100, 100} the anchor lies below the left display, so the
// centre (1450, 1000) picks the right one and the origin becomes 1400 - 1440 = -40. Without badge
// sizes such an origin is not pulled back inside.
TEST(BadgeLayout, ChoosesTheDisplayByAnchorThenCentreAndKeepsTheAnchorAsOrigin) {
  const Display zeroWidth{DisplayID(3), {0, 0, 0, 900}};
  const Display zeroHeight{DisplayID(4), {0, 0, 1440, 0}};
  const Display overlapping{DisplayID(5), {1000, 0, 800, 600}};
  struct Placed {
    Display display;
    LocalPoint origin;
  };
  struct Case {
    std::string_view name;
    std::vector<Display> displays;
    GlobalRect frame;
    // Empty means that no display takes the hint.
    std::optional<Placed> placed;
  };
  // Ranges are half-open: x = 1440 belongs to the right display and x = 3360 to none. In the
  // overlapping row the anchor x = 1200 lies in both 1000 to 1800 and 0 to 1440, so the first
  // listed display wins and gives 1200 - 1000 = 200.
  const Case cases[] = {
      {"inside the second display", {kLeft, kRight}, {1500, 100, 40, 20}, Placed{kRight, {60, 100}}},
      {"anchor wins over the centre", {kLeft, kRight}, {1430, 100, 40, 20}, Placed{kLeft, {1430, 100}}},
      {"centre decides when the anchor is off-screen",
       {kLeft, kRight},
       {-30, 100, 60, 20},
       Placed{kLeft, {-30, 100}}},
      {"centre on the neighbour gives a negative origin",
       {kLeft, kRight},
       {1400, 950, 100, 100},
       Placed{kRight, {-40, 950}}},
      {"anchor on the shared edge belongs to the right",
       {kLeft, kRight},
       {1440, 0, 10, 10},
       Placed{kRight, {0, 0}}},
      {"anchor and centre off every display", {kLeft, kRight}, {-100, -100, 40, 40}, std::nullopt},
      {"right edge of the last display is outside", {kLeft, kRight}, {3360, 10, 0, 0}, std::nullopt},
      {"zero-width display is skipped", {zeroWidth, kLeft}, {10, 10, 5, 5}, Placed{kLeft, {10, 10}}},
      {"zero-height display is skipped", {zeroHeight, kLeft}, {10, 10, 5, 5}, Placed{kLeft, {10, 10}}},
      {"overlapping displays: list order decides",
       {overlapping, kLeft},
       {1200, 10, 5, 5},
       Placed{overlapping, {200, 10}}},
      {"no displays", {}, {10, 10, 5, 5}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Board<Target> board{{hint("s", c.frame)}, ""};
    std::vector<DisplayBadges> expected;
    // A hint that lands nowhere must leave the whole result empty, not produce a display with an
    // empty badge list.
    if (c.placed) expected.push_back({c.placed->display, {Badge{"S", 0, c.placed->origin}}});
    EXPECT_EQ(BadgeLayout::layout(board, c.displays), expected);
  }
}

TEST(BadgeLayout, OnlyMatchingHintsGetUpperCaseBadgesWithTheTypedCount) {
  const std::vector<Display> displays = {kLeft};
  const Board<Target> empty;
  struct Case {
    std::string_view name;
    std::string typed;
    // These are the badges in board order; the number in each is how many characters of its label
    // have been typed.
    std::vector<Badge> badges;
  };
  const Board<Target> board{
      {hint("as", {10, 10, 5, 5}), hint("ad", {20, 20, 5, 5}), hint("sa", {30, 30, 5, 5})}, ""};
  const Case cases[] = {
      {"nothing typed: every hint", "", {{"AS", 0, {10, 10}}, {"AD", 0, {20, 20}}, {"SA", 0, {30, 30}}}},
      {"a typed: the two hints starting with a", "a", {{"AS", 1, {10, 10}}, {"AD", 1, {20, 20}}}},
      {"whole label typed", "ad", {{"AD", 2, {20, 20}}}},
      {"nothing matches", "x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy so that the typed text of one row does not carry over into the next.
    Board<Target> typed = board;
    typed.typed = c.typed;
    std::vector<DisplayBadges> expected;
    // When no label starts with the typed text, the display itself is absent from the result.
    if (!c.badges.empty()) expected.push_back({kLeft, c.badges});
    EXPECT_EQ(BadgeLayout::layout(typed, displays), expected);
  }
  EXPECT_EQ(BadgeLayout::layout(empty, displays), std::vector<DisplayBadges>{});
}

// The first hint is on the right display, yet the left display comes first in the result because
// the display list sets the outer order. Within the right display, S stays before D as on the
// board.
TEST(BadgeLayout, ResultFollowsDisplayOrderAndBoardOrderWithin) {
  const Display third{DisplayID(7), {0, 900, 1440, 900}};
  const Board<Target> board{{
                                hint("s", {1500, 10, 5, 5}),   // right
                                hint("a", {100, 10, 5, 5}),    // left
                                hint("d", {1600, 500, 5, 5}),  // right
                                hint("f", {-500, 10, 5, 5}),   // nowhere
                            },
                            ""};
  const std::vector<DisplayBadges> expected = {
      {kLeft, {{"A", 0, {100, 10}}}},
      {kRight, {{"S", 0, {60, 10}}, {"D", 0, {160, 500}}}},
  };
  // The third display receives nothing and is left out.
  EXPECT_EQ(BadgeLayout::layout(board, std::vector<Display>{kLeft, third, kRight}), expected);
}

BadgeLayout::Piece piece(LocalRect element, double width = 20, double height = 10) {
  return {element, BadgeSize{width, height}};
}

// Sizes are rounded up to whole pixels, so a 19.2 x 9.5 badge occupies a 20 x 10 box in the
// overlap checks.
LocalRect boxAt(LocalPoint origin, const BadgeLayout::Piece& p) {
  return {origin.x, origin.y, std::ceil(p.size.width), std::ceil(p.size.height)};
}

// The comparisons are strict, so boxes that merely share an edge do not cover each other and
// badges may sit flush.
bool covers(const LocalRect& a, const LocalRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

/// Shares area or part of an edge with `element`; a shared corner is not enough.
bool touches(const LocalRect& badge, const LocalRect& element) {
  // The overlap on an axis is negative for a gap, zero for a shared edge and positive for a common
  // stretch. Requiring one axis to be above zero rules out the lone corner, where both are zero.
  const double overlapX =
      std::min(badge.x + badge.width, element.x + element.width) - std::max(badge.x, element.x);
  const double overlapY =
      std::min(badge.y + badge.height, element.y + element.height) - std::max(badge.y, element.y);
  return overlapX >= 0 && overlapY >= 0 && (overlapX > 0 || overlapY > 0);
}

// An element with room whose corner badge would hide its middle has the badge pulled out the
// shorter way. For {50, 40, 40, 20} the middle starts at (60, 45) and the badge ends at (70, 50),
// so it moves up 5 rather than left 10, to (50, 35).
TEST(BadgeArrange, PlacementRule) {
  // Display 200 x 100; badges 20 x 10 unless a row says otherwise. An
  // element "with room" is at least 40 x 20: twice the badge each way.
  struct Case {
    std::string_view name;
    std::vector<BadgeLayout::Piece> pieces;
    std::vector<LocalPoint> expected;
    // These stay last with defaults so that rows can leave them out and only the small-display
    // rows spell them out.
    double displayWidth = 200;
    double displayHeight = 100;
  };
  // The tie row would start at y = 40 + (16 - 10) / 2 = 43; the places above and below the
  // element, 30 and 56, are both 13 away, so the upper wins. In the row with three equal elements,
  // x is 31 rather than 30 because at 30 the badge would meet the element at a corner only. The
  // oversized badge starts at 20 - 30 = -10, which keeps its far edge on the display.
  const Case cases[] = {
      {"an element with room keeps the badge in its corner when that clears its middle",
       {piece({50, 40, 80, 40})},
       {{50, 40}}},
      {"an element just twice the badge: pulled out over the top, the shorter way",
       {piece({50, 40, 40, 20})},
       {{50, 35}}},
      {"a wide low element: pulled out over the leading edge, the shorter way",
       {piece({50, 40, 64, 20})},
       {{46, 40}}},
      {"a small element: beside its leading edge, level with its middle",
       {piece({50, 40, 30, 16})},
       {{30, 43}}},
      {"a narrow tall element: beside its leading edge, at its top", {piece({50, 20, 30, 40})}, {{30, 20}}},
      {"a small element at the display's left edge: the nearest free side, the upper on a tie",
       {piece({0, 40, 30, 16})},
       {{0, 30}}},
      {"badges of elements with room that only share an edge keep their corners",
       {piece({10, 10, 80, 40}), piece({90, 10, 80, 40}), piece({10, 50, 80, 40})},
       {{10, 10}, {90, 10}, {10, 50}}},
      {"a later badge in the way moves to the nearest free place clear of the middle",
       {piece({10, 10, 60, 40}), piece({10, 10, 60, 40})},
       {{10, 10}, {10, 0}}},
      {"the same element three times: each badge past those before it, none on its middle",
       {piece({50, 50, 20, 10}), piece({50, 50, 20, 10}), piece({50, 50, 20, 10})},
       {{30, 50}, {31, 40}, {31, 60}}},
      {"kept inside the display at the right and bottom edges", {piece({190, 95, 10, 5})}, {{170, 90}}},
      {"an element starting left of or above the display: off its middle inside the display",
       {piece({-30, -4, 60, 20})},
       {{0, 11}}},
      {"with no free place clear of its element a badge may cover the element",
       {piece({0, 0, 40, 10}), piece({0, 0, 40, 10})},
       {{0, 0}, {20, 0}},
       40,
       10},
      {"badges needing more room than the display has all stay where they start",
       {piece({0, 0, 5, 5}), piece({0, 5, 5, 5}), piece({20, 0, 5, 5}), piece({20, 10, 5, 5}),
        piece({0, 0, 5, 5})},
       {{0, 0}, {0, 3}, {0, 0}, {0, 8}, {0, 0}},
       40,
       20},
      {"a badge larger than the display starts before its near edge",
       {piece({5, 5, 5, 5}, 30, 10)},
       {{-10, 0}},
       20,
       10},
      {"fractional corners are rounded, halves away from zero",
       {piece({10.5, 20.4, 100, 60}), piece({-0.5, 80.5, 100, 40})},
       {{11, 20}, {0, 81}}},
      {"fractional sizes take the whole pixels they are drawn in",
       {piece({10, 10, 60, 40}, 19.2, 9.5), piece({10, 10, 60, 40}, 19.2, 9.5)},
       {{10, 10}, {10, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BadgeLayout::arrange(c.pieces, c.displayWidth, c.displayHeight), c.expected);
  }
}

/// An element's middle: its central half in width and height.
LocalRect middleOf(const LocalRect& e) {
  // For the element {50, 40, 80, 40} this gives {70, 50, 40, 20}, which a 20 x 10 badge in the
  // corner meets only at a point.
  return {e.x + e.width / 4, e.y + e.height / 4, e.width / 2, e.height / 2};
}

/// Whether the element is at least twice the badge's size both ways, so
/// that its badge can stay clear of its middle.
bool hasRoomFor(const LocalRect& element, const LocalRect& badge) {
  // Having room does not mean that the corner itself is clear: the middle begins a quarter of the
  // way in, so a badge just half the element's size must still be pulled partly outside.
  return element.width >= 2 * badge.width && element.height >= 2 * badge.height;
}

/// Checks the layout's promises over a whole display's badges.
void expectReadable(const std::vector<BadgeLayout::Piece>& pieces, const std::vector<LocalPoint>& origins,
                    double displayWidth, double displayHeight, bool everyBadgeFits) {
  // Stops this helper on a mismatch, since the loops below index both vectors with the same i.
  ASSERT_EQ(origins.size(), pieces.size());
  std::vector<LocalRect> boxes;
  for (std::size_t i = 0; i < pieces.size(); ++i) boxes.push_back(boxAt(origins[i], pieces[i]));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_GE(boxes[i].x, 0) << "badge " << i;
    EXPECT_GE(boxes[i].y, 0) << "badge " << i;
    EXPECT_LE(boxes[i].x + boxes[i].width, displayWidth) << "badge " << i;
    EXPECT_LE(boxes[i].y + boxes[i].height, displayHeight) << "badge " << i;
    // Origins must be whole pixels; with the rounded-up sizes, all box edges then fall on whole
    // pixels too.
    EXPECT_EQ(boxes[i].x, std::round(boxes[i].x)) << "badge " << i;
    EXPECT_EQ(boxes[i].y, std::round(boxes[i].y)) << "badge " << i;
    const LocalRect& element = pieces[i].element;
    // A badge need not touch an element the display cuts off: it may have
    // been kept inside the display away from it.
    const bool onDisplay = element.x >= 0 && element.y >= 0 && element.x + element.width <= displayWidth &&
                           element.y + element.height <= displayHeight;
    if (onDisplay) {
      EXPECT_TRUE(touches(boxes[i], element)) << "badge " << i << " left its element";
    }
    // When the badges cannot all fit, overlaps and hidden middles are accepted, and only the
    // bounds, whole-pixel and touching checks above apply.
    if (!everyBadgeFits) continue;
    // Looking only at earlier badges compares each pair once.
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_FALSE(covers(boxes[i], boxes[j])) << "badge " << i << " covers badge " << j;
    }
    if (hasRoomFor(element, boxes[i])) {
      EXPECT_FALSE(covers(boxes[i], middleOf(element))) << "badge " << i << " covers its element's middle";
    }
  }
}

TEST(BadgeArrange, DenseToolbarsGetReadableBadges) {
  // Toolbars of 24-pixel buttons two pixels apart, under a menu bar whose
  // items report their frame a row too high, and a second, zero-height
  // menu bar: the crowding of a word processor's window top.
  std::vector<BadgeLayout::Piece> pieces;
  // These items are 22 high and the toolbar buttons 24, both less than twice the badge height of
  // 17, so none of them has room and the check on middles does not apply here. What is tested is
  // that the badges stay apart while still touching their elements.
  for (int i = 0; i < 12; ++i) pieces.push_back(piece({4.0 + 60 * i, 0, 58, 22}, 22, 17));   // menu bar
  for (int i = 0; i < 12; ++i) pieces.push_back(piece({4.0 + 60 * i, 0, 58, 0.5}, 22, 17));  // its duplicate
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < 60; ++i) {
      // The second toolbar reports itself 25 pixels above where it is drawn.
      const double y = 24 + 26 * row - (row == 1 ? 25 : 0);
      // The second row lands at 24 + 26 - 25 = 25, almost on top of the first at 24. Every third
      // badge is 30 wide, wider than its 24-pixel button, so it has to reach past it.
      pieces.push_back(piece({4.0 + 26 * i, y, 24, 24}, i % 3 == 0 ? 30 : 22, 17));
    }
  }
  const auto origins = BadgeLayout::arrange(pieces, 1920, 1080);
  expectReadable(pieces, origins, 1920, 1080, true);
}

TEST(BadgeArrange, KeypadsKeepTheirFacesClear) {
  // Keypads of buttons a few pixels apart. Where the buttons have room, no
  // badge hides any button's middle, its own or a neighbour's; small ones
  // crowded on every side keep the other promises.
  struct Case {
    std::string_view name;
    double button;
    double gap;
    // Set where the button is at least 44 wide, twice the badge width of 22.
    bool everyMiddleClear;
  };
  const Case cases[] = {{"buttons with room", 56, 4, true},
                        {"buttons just twice the badge", 44, 2, true},
                        {"small buttons", 34, 4, false},
                        {"small buttons touching", 30, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BadgeLayout::Piece> pieces;
    // The floor of 34 is twice the badge height of 17, so width alone decides whether a button has
    // room. A 44-wide button would otherwise be only 33 high and just miss it.
    const double height = std::max(c.button * 0.75, 34.0);
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 4; ++column) {
        pieces.push_back(piece(
            {300 + column * (c.button + c.gap), 200 + row * (height + c.gap), c.button, height}, 22, 17));
      }
    }
    const auto origins = BadgeLayout::arrange(pieces, 1920, 1080);
    expectReadable(pieces, origins, 1920, 1080, true);
    if (!c.everyMiddleClear) continue;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      for (std::size_t j = 0; j < pieces.size(); ++j) {
        // The helper looks only at a badge's own element; this loop adds the neighbours, whose
        // middles a badge pulled out of its corner could reach.
        EXPECT_FALSE(covers(boxAt(origins[i], pieces[i]), middleOf(pieces[j].element)))
            << "badge " << i << " covers the middle of button " << j;
      }
    }
  }
}

TEST(BadgeArrange, CrowdedScreensKeepEveryPromiseButSpace) {
  // Random boards, sparse and crowded: badges stay on their display and by
  // their element; where the room suffices none covers another.
  struct Case {
    std::string_view name;
    int count;
    // Passed on as everyBadgeFits, so only the sparse row demands that no badge covers another.
    bool fits;
  };
  const Case cases[] = {{"sparse", 200, true}, {"crowded", 1800, false}, {"beyond what fits", 3000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixed seed repeats the same board on every run with a given standard library, and
    // restarting it per row keeps the rows independent. The distributions may give other values
    // under another library.
    std::mt19937 random(14);
    std::uniform_real_distribution<double> x(-20, 1920), y(-20, 1080), size(4, 120);
    std::vector<BadgeLayout::Piece> pieces;
    for (int i = 0; i < c.count; ++i) {
      // The braces fix the order of the random draws from left to right: x, y, width, height.
      // Starts from -20 up to the far edges also produce elements that the display cuts off.
      pieces.push_back(piece({std::round(x(random)), std::round(y(random)), std::round(size(random)),
                              std::round(size(random) / 3)},
                             22 + 8 * (i % 3), 17));
    }
    const auto origins = BadgeLayout::arrange(pieces, 1920, 1080);
    expectReadable(pieces, origins, 1920, 1080, c.fits);
  }
}

// SA and SD have the same frame, at (60, 10) on the right display. SA goes beside it at x = 60 -
// 20 = 40; SD would start there too and moves down by the badge height to y = 22, since moving up
// would leave the display.
TEST(BadgeLayout, SizedLayoutMovesCrowdedBadgesApartPerDisplay) {
  const Board<Target> board{{
                                hint("sa", {1500, 10, 30, 30}),
                                hint("sd", {1500, 10, 30, 30}),
                                hint("sf", {100, 10, 30, 30}),
                                hint("aa", {102, 10, 30, 30}),
                            },
                            "s"};
  std::vector<std::string> measured;
  // The callback holds a reference to the vector above, which therefore has to outlive it.
  const BadgeSizer sizeOf = [&measured](std::string_view text) {
    measured.emplace_back(text);
    return BadgeSize{20, 12};
  };
  const std::vector<DisplayBadges> expected = {
      {kLeft, {{"SF", 1, {80, 10}}}},
      {kRight, {{"SA", 1, {40, 10}}, {"SD", 1, {40, 22}}}},
  };
  EXPECT_EQ(BadgeLayout::layout(board, std::vector<Display>{kLeft, kRight}, sizeOf), expected);
  // The sizer gets the upper-case text, in board order: SF comes last although its display is
  // first in the result. A call for AA, which does not match the typed s, would show up here.
  EXPECT_EQ(measured, (std::vector<std::string>{"SA", "SD", "SF"})) << "only matching badges are measured";
}

TEST(BadgeLayout, CharacterCountCountsCharactersNotBytes) {
  EXPECT_EQ(BadgeLayout::characterCount(""), 0);
  EXPECT_EQ(BadgeLayout::characterCount("sa"), 2);
  // The string has 1 + 2 + 3 = 6 bytes in UTF-8 but three characters.
  EXPECT_EQ(BadgeLayout::characterCount("s\xC3\xA4\xE2\x82\xAC"), 3);  // s, ä, €
}

}  // namespace
}  // namespace glintkey
