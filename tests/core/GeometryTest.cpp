/*
 * Pins down the rectangle, display and record value types that the rest of the program computes
 * with. Global coordinates grow downwards from the top left, and the tests fix what happens on
 * shared edges, with empty rectangles and when converting to AppKit's bottom-left origin. The
 * record tests check that sets, equality and hashing agree on what counts as the same value.
 */
#include "core/Geometry.h"

#include <gtest/gtest.h>

#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/Records.h"

namespace glintkey {
namespace {

TEST(GlobalRect, PointContainmentIsHalfOpen) {
  struct Case {
    std::string_view name;
    GlobalRect rect;
    GlobalPoint point;
    bool contains;
  };
  // The left and top edges belong to the rectangle, the right and bottom edges do not, so adjacent
  // rectangles never both claim a point. A negative height is not normalised: {0, 10, 10, -10}
  // would otherwise cover (5, 5).
  const Case cases[] = {
      {"top-left corner is inside", {0, 0, 10, 10}, {0, 0}, true},
      {"right edge is outside", {0, 0, 10, 10}, {10, 5}, false},
      {"bottom edge is outside", {0, 0, 10, 10}, {5, 10}, false},
      {"just inside the right edge", {0, 0, 10, 10}, {9.999, 5}, true},
      {"left of the rectangle", {0, 0, 10, 10}, {-0.001, 5}, false},
      {"zero width holds no point", {0, 0, 0, 10}, {0, 0}, false},
      {"negative height holds no point", {0, 10, 10, -10}, {5, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rect.contains(c.point), c.contains);
  }
}

TEST(GlobalRect, RectContainmentIsClosedAndIgnoresEmpty) {
  const GlobalRect r{0, 0, 10, 10};
  EXPECT_TRUE(r.contains(r));
  // Ends exactly at 2 + 8 = 10, which is allowed here although a point at 10 would be outside. A
  // width of 9 ends at 11 and fails.
  EXPECT_TRUE(r.contains(GlobalRect{2, 2, 8, 8}));
  EXPECT_FALSE(r.contains(GlobalRect{2, 2, 9, 8}));
  EXPECT_FALSE(r.contains(GlobalRect{2, 2, 0, 5}));
  EXPECT_FALSE((GlobalRect{0, 0, 0, 10}).contains(GlobalRect{0, 0, 0, 10}));
  EXPECT_TRUE((GlobalRect{0, 0, 0, 10}).isEmpty());
}

TEST(GlobalRect, IntersectionAndUnion) {
  struct Case {
    std::string_view name;
    GlobalRect a, b;
    GlobalRect intersection;
    GlobalRect united;
  };
  // Results without area collapse to the zero rectangle, so touching at x = 10 is no intersection.
  // A union skips an empty operand, yet returns the second one unchanged when both are empty.
  const Case cases[] = {
      {"sharing an edge", {0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}, {0, 0, 15, 10}},
      {"overlapping", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
      {"empty with empty keeps the other", GlobalRect::empty(), {3, 4, 0, 0}, {0, 0, 0, 0}, {3, 4, 0, 0}},
      {"empty other is ignored", {1, 1, 2, 2}, {3, 4, 0, 0}, {0, 0, 0, 0}, {1, 1, 2, 2}},
      {"disjoint", {0, 0, 1, 1}, {5, 5, 1, 1}, {0, 0, 0, 0}, {0, 0, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.intersection(c.b), c.intersection);
    EXPECT_EQ(c.a.intersects(c.b), !c.intersection.isEmpty());
    EXPECT_EQ(c.a.unionWith(c.b), c.united);
  }
}

TEST(GlobalRect, AppKitConversionRoundTrips) {
  const GlobalRect global{100, 0, 50, 20};
  // The y axis flips around the primary height: 900 - 0 - 20 = 880. The same formula applied again
  // gives back 0.
  const AppKitRect appKit = global.appKitRect(900);
  EXPECT_EQ(appKit, (AppKitRect{100, 880, 50, 20}));
  EXPECT_EQ(GlobalRect(appKit, 900), global);
  EXPECT_EQ(global.center(), (GlobalPoint{125, 10}));
}

TEST(Displays, ContainingPrimaryUnionAndLocal) {
  const std::vector<Display> displays{{DisplayID(1), {0, 0, 1440, 900}}, {DisplayID(2), {1440, 0, 1920, 1080}}};
  // x = 1440 is the first display's excluded right edge and the second one's included left edge,
  // so exactly one display matches.
  EXPECT_EQ(Displays::containing(displays, {1440, 10}), displays[1]);
  EXPECT_EQ(Displays::containing(displays, {-1, 10}), std::nullopt);
  EXPECT_EQ(Displays::primary(displays), displays[0]);
  EXPECT_EQ(Displays::unionBounds(displays), (GlobalRect{0, 0, 3360, 1080}));
  EXPECT_EQ(Displays::unionBounds({}), GlobalRect::empty());
  EXPECT_EQ(displays[1].local({1500, 20}), (LocalPoint{60, 20}));

  // The primary display is the one whose origin is (0, 0). Each of these misses by one coordinate,
  // so neither qualifies.
  const std::vector<Display> offset{{DisplayID(3), {10, 0, 100, 100}}, {DisplayID(4), {0, 5, 100, 100}}};
  EXPECT_EQ(Displays::primary(offset), std::nullopt);
}

TEST(Records, ModifierSetOperations) {
  const Modifiers cs = Modifiers::of({Modifiers::command(), Modifiers::shift()});
  EXPECT_EQ(cs.rawValue, 3);
  EXPECT_TRUE(cs.contains(Modifiers::shift()));
  EXPECT_FALSE(cs.contains(Modifiers::option()));
  EXPECT_TRUE(cs.intersection(Modifiers::shortcut()) == Modifiers::command());
  EXPECT_TRUE(Modifiers{}.isEmpty());
  EXPECT_EQ(HotKey::commandShiftSpace(), (HotKey{49, cs}));
}

TEST(Records, SurfacesCompareByCaseThenPayload) {
  // Six values with window 7 given twice leave five.
  std::unordered_set<Surface> set{Surface::window(WindowID(7)), Surface::menuBar(), Surface::statusItem(),
                                  Surface::dock(), Surface::window(WindowID(7)), Surface::window(WindowID(8))};
  EXPECT_EQ(set.size(), 5u);
  // A payload of zero must not make a window equal to a case that carries no payload.
  EXPECT_NE(Surface::window(WindowID(0)), Surface::menuBar());
  EXPECT_EQ(KeyInput::letter(U'a'), KeyInput::letter(U'a'));
  EXPECT_NE(KeyInput::letter(U'a'), KeyInput::letter(U'b'));
}

}  // namespace
}  // namespace glintkey
