/*
 * Checks how an accessibility role becomes a RoleRule, which makes an element a hint, a container
 * to walk through or something to skip, and how the table for popups is derived from another
 * table. A lookup compares the role exactly and answers with the table's fallback when no rule
 * matches. The tests compare whole rules, so they rest on the equality that has a test of its own.
 * The last tests cover the mapping of accessibility error numbers to ReadError and the difference
 * between no frame and a zero frame.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/AXErrorCode.h"
#include "core/ElementReader.h"
#include "core/RoleTable.h"

namespace glintkey {
namespace {

// Both rules walk the children; the flag decides whether the container also narrows the clip for
// what lies inside it.
const RoleRule kClipping = RoleRule::container(ChildrenSource::children(), true);
const RoleRule kWalkThrough = RoleRule::container(ChildrenSource::children(), false);

TEST(RoleTableTest, StandardRulesByRole) {
  struct Case {
    std::string_view role;
    RoleRule expected;
  };
  const Case cases[] = {
      {"AXButton", RoleRule::hint()},
      {"AXRow", RoleRule::hint()},
      {"AXMenuBarItem", RoleRule::hint()},
      {"AXTextArea", RoleRule::hint()},
      {"AXComboBox", RoleRule::hint()},
      {"AXWindow", kClipping},
      // Areas that scroll are found for the scroll mode too.
      {"AXScrollArea", kClipping.scrolling()},
      {"AXPopover", kClipping},
      {"AXTable", RoleRule::container(ChildrenSource::visibleRows(), false).scrolling()},
      {"AXOutline", RoleRule::container(ChildrenSource::visibleRows(), false).scrolling()},
      {"AXWebArea",
       RoleRule::container(ChildrenSource::searchPredicate(RoleTable::webSearchKeys()), false).scrolling()},
      {"AXMenu", RoleRule::skip()},
      {"AXStaticText", RoleRule::skip()},
      {"AXMatte", RoleRule::skip()},
      // Roles without a rule of their own are walked through without clipping.
      {"AXGroup", kWalkThrough},
      {"AXMenuBar", kWalkThrough},
      {"AXApplication", kWalkThrough},
      {"", kWalkThrough},
      // Keys compare exactly.
      {"axbutton", kWalkThrough},
      {"AXButton ", kWalkThrough},
  };
  const RoleTable& table = RoleTable::standard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    // A wrong source, clip flag or scrolling mark fails here as much as a wrong kind of rule,
    // because the whole rule is compared.
    EXPECT_EQ(table.rule(c.role), c.expected);
  }
}

TEST(RoleTableTest, StandardTableShape) {
  const RoleTable& table = RoleTable::standard();
  // Adding or removing a standard rule must change this number as well.
  EXPECT_EQ(table.rules.size(), 38u);
  EXPECT_EQ(table.fallback, kWalkThrough);
  EXPECT_EQ(&table, &RoleTable::standard()) << "built once and shared";

  const std::vector<std::string> keys = {"AXButtonSearchKey", "AXCheckBoxSearchKey", "AXControlSearchKey",
                                         "AXLinkSearchKey", "AXTextFieldSearchKey"};
  // The order counts: these keys become part of the AXWebArea rule, and rules with reordered keys
  // are unequal.
  EXPECT_EQ(RoleTable::webSearchKeys(), keys);

  // Only windows, sheets, popovers and scroll areas narrow the clip.
  for (const auto& [role, rule] : table.rules) {
    // A hint or skip rule gives null here and so counts as not clipping.
    const auto* container = rule.asContainer();
    const bool clips = container && container->clips;
    const bool expected =
        role == "AXWindow" || role == "AXSheet" || role == "AXPopover" || role == "AXScrollArea";
    EXPECT_EQ(clips, expected) << role;
  }
}

TEST(RoleTableTest, InsidePopupsMenuItemsAreTargetsAndMenusAreWalkedThrough) {
  // forPopups returns a table of its own; the checks on the standard table below show that it is
  // left unchanged.
  const RoleTable popups = RoleTable::standard().forPopups();
  EXPECT_EQ(popups.rule("AXMenuItem"), RoleRule::hint());
  EXPECT_EQ(popups.rule("AXMenu"), RoleRule::unframedContainer(ChildrenSource::children()));
  EXPECT_NE(popups.rule("AXMenu"), kWalkThrough) << "whether the frame is judged is part of the rule";
  // In windows a menu stays closed: skipped, its items walked through to nothing.
  EXPECT_EQ(RoleTable::standard().rule("AXMenu"), RoleRule::skip());
  // AXMenuItem must have no entry in the standard table. The loop below exempts AXMenu alone, so
  // an entry that walks through would clash with the hint that the popup table gives.
  EXPECT_EQ(RoleTable::standard().rule("AXMenuItem"), kWalkThrough);
  // Every other rule, and the fallback, are the table's own.
  for (const auto& [role, rule] : RoleTable::standard().rules) {
    if (role == "AXMenu") continue;
    EXPECT_EQ(popups.rule(role), rule) << role;
  }
  EXPECT_EQ(popups.fallback, RoleTable::standard().fallback);
  // AXRow is a hint in the standard table but skipped in this one, so the answer tells which table
  // forPopups started from.
  const RoleTable custom{.rules = {{"AXRow", RoleRule::skip()}}, .fallback = RoleRule::skip()};
  EXPECT_EQ(custom.forPopups().rule("AXRow"), RoleRule::skip()) << "built from the table it is asked of";
}

TEST(RoleTableTest, EmptyRulesGiveTheFallbackForEveryRole) {
  const RoleTable table{.rules = {}, .fallback = RoleRule::skip()};
  for (std::string_view role : {"AXWindow", "AXButton", "AXGroup"}) {
    SCOPED_TRACE(role);
    // AXWindow and AXButton have rules in the standard table, so skip here proves that no built-in
    // rule is mixed into a custom table.
    EXPECT_EQ(table.rule(role), RoleRule::skip());
  }
}

TEST(RoleTableTest, EqualityAndHashCoverCaseAndPayload) {
  struct Case {
    std::string_view name;
    RoleRule a;
    RoleRule b;
    bool equal;
  };
  const Case cases[] = {
      {"same clipping container", kClipping, RoleRule::container(ChildrenSource::children(), true), true},
      {"clips differs", kClipping, kWalkThrough, false},
      {"source differs", kWalkThrough, RoleRule::container(ChildrenSource::visibleRows(), false), false},
      {"same keys", RoleRule::container(ChildrenSource::searchPredicate({"A", "B"}), false),
       RoleRule::container(ChildrenSource::searchPredicate({"A", "B"}), false), true},
      {"keys reordered", RoleRule::container(ChildrenSource::searchPredicate({"A", "B"}), false),
       RoleRule::container(ChildrenSource::searchPredicate({"B", "A"}), false), false},
      {"key added", RoleRule::container(ChildrenSource::searchPredicate({"A"}), false),
       RoleRule::container(ChildrenSource::searchPredicate({"A", ""}), false), false},
      {"hint against skip", RoleRule::hint(), RoleRule::skip(), false},
  };
  const std::hash<RoleRule> hash;
  // The keys {"A"} and {"A", ""} must differ although both join to the same text, so equality and
  // hash have to take in the number of keys or their boundaries.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    if (c.equal)
      EXPECT_EQ(hash(c.a), hash(c.b));
    else
      EXPECT_NE(hash(c.a), hash(c.b));
  }
}

TEST(ReadErrorTest, FromAccessibilityErrorNumber) {
  struct Case {
    int32_t axError;
    ReadError expected;
  };
  const Case cases[] = {
      {AXErrorCode::parameterizedAttributeUnsupported, ReadError::unsupported},
      {-25212, ReadError::unavailable},
      {-25211, ReadError::unavailable},
      {-25210, ReadError::unavailable},
      {-25209, ReadError::unavailable},
      {AXErrorCode::notImplemented, ReadError::unsupported},
      {-25207, ReadError::unavailable},
      {AXErrorCode::actionUnsupported, ReadError::unsupported},
      {AXErrorCode::attributeUnsupported, ReadError::unsupported},
      {AXErrorCode::cannotComplete, ReadError::unresponsive},
      // Just outside the table on both sides, and far away.
      {-25214, ReadError::unavailable},
      {-25203, ReadError::unavailable},
      {-25202, ReadError::unavailable},
      {AXErrorCode::success, ReadError::unavailable},
      {INT32_MIN, ReadError::unavailable},
      {INT32_MAX, ReadError::unavailable},
  };
  // A number without a meaning of its own becomes unavailable, and success does too. INT32_MIN and
  // INT32_MAX are among the rows, so a lookup that offsets the number must check its range without
  // overflowing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axError);
    EXPECT_EQ(readError(c.axError), c.expected);
  }
}

TEST(NodeFactsTest, AbsentFrameDiffersFromAZeroFrame) {
  const NodeFacts frameless{.role = "AXButton", .frame = std::nullopt, .isEnabled = true};
  const NodeFacts zero{.role = "AXButton", .frame = GlobalRect{}, .isEnabled = true};
  // The hash has to take in whether a frame is present; hashing an absent one as four zeros would
  // make these two collide.
  EXPECT_NE(frameless, zero);
  EXPECT_NE(std::hash<NodeFacts>{}(frameless), std::hash<NodeFacts>{}(zero));
  // A copy must hash alike, so the hash depends on the contents and not on where the object lives.
  EXPECT_EQ(std::hash<NodeFacts>{}(zero), std::hash<NodeFacts>{}(NodeFacts{zero}));
}

}  // namespace
}  // namespace glintkey
