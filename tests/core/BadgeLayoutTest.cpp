#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/BadgeLayout.h"

namespace glintkey {
namespace {

using Target = int;

const Display kLeft{DisplayID(1), {0, 0, 1440, 900}};
const Display kRight{DisplayID(2), {1440, 0, 1920, 1080}};

Hint<Target> hint(std::string label, GlobalRect frame, Target target = 0) {
  return {std::move(label), {.target = target, .pid = PID(9), .surface = Surface::menuBar(), .frame = frame}};
}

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
    std::optional<Placed> placed;
  };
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
    Board<Target> typed = board;
    typed.typed = c.typed;
    std::vector<DisplayBadges> expected;
    if (!c.badges.empty()) expected.push_back({kLeft, c.badges});
    EXPECT_EQ(BadgeLayout::layout(typed, displays), expected);
  }
  EXPECT_EQ(BadgeLayout::layout(empty, displays), std::vector<DisplayBadges>{});
}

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

TEST(BadgeLayout, CharacterCountCountsCharactersNotBytes) {
  EXPECT_EQ(BadgeLayout::characterCount(""), 0);
  EXPECT_EQ(BadgeLayout::characterCount("sa"), 2);
  EXPECT_EQ(BadgeLayout::characterCount("s\xC3\xA4\xE2\x82\xAC"), 3);  // s, ä, €
}

}  // namespace
}  // namespace glintkey
