/*
 * Exercises AXReader against a scripted FakeAccessibility and checks both the values it returns
 * and the requests it makes to get them. A test plants attribute values, failures or an onCall
 * hook on elements, builds a reader over the fake and then reads. In the batch tests the order
 * matters: a children read comes first, because it makes a level known, and the first facts read
 * after it fetches what the whole level needs. The fake's call log is the second result, so a
 * change in the number, order or attribute list of requests fails here even when the returned
 * facts stay the same.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "app/scan/AXReader.h"
#include "tests/support/FakeAccessibility.h"

namespace glintkey {
namespace {

using testing::FakeAccessibility;

// These elements differ only in their path, so the path is what tells their entries in the fake
// and in its call log apart.
const AXElement app{":1.7", "/app"};
const AXElement element{":1.7", "/element"};
const AXElement child{":1.7", "/child"};

// Wraps plain data as the AXValue kind the fake hands out. Planting the wrong kind on an
// attribute, such as a size where a position belongs, is how the tables below test type
// mismatches.
AXValue text(std::string s) { return AXValue{std::move(s)}; }
AXValue point(double x, double y) { return AXValue{AXPoint{x, y}}; }
AXValue size(double w, double h) { return AXValue{AXSize{w, h}}; }
AXValue boolean(bool b) { return AXValue{b}; }

// Adds one for each logged call where both operation and element match. The comparisons bind
// tighter than `&&`, which binds tighter than `+=`, so a full match adds 1 and anything else adds
// 0. The attribute names of the call are ignored.
int callsOf(const FakeAccessibility& ax, std::string_view operation, const AXElement& on) {
  int n = 0;
  for (const auto& call : ax.calls) n += call.operation == operation && call.element == on;
  return n;
}

// Reads facts of a single element with no children read before it, so no batch is involved. A
// failing part costs at most that part, except for the role, without which there are no facts at
// all.
TEST(AXReaderFacts, MapsTheFourValuesAndTheirFailures) {
  struct Case {
    std::string_view name;
    // An empty optional plants nothing on the fake, while a `fail(...)` plants an error as the
    // answer of that one attribute. The two are different inputs and both occur in the table.
    std::optional<AXResult<AXValue>> role, position, size, enabled;
    // Fails the request as a whole instead of one value in its answer, which is where error codes
    // turn into a ReadError.
    std::optional<int32_t> wholeCallFailure;
    Result<NodeFacts, ReadError> expected;
  };
  // The same code means different things at the two levels: cannotComplete as the answer for the
  // size alone gives facts without a frame, while cannotComplete for the whole call gives
  // `unresponsive`. Position and size make a frame only together, so losing either one leaves it
  // empty.
  const Case cases[] = {
      {"all present",
       text("AXButton"),
       point(10, 20),
       size(30, 40),
       boolean(true),
       {},
       NodeFacts{"AXButton", GlobalRect{10, 20, 30, 40}, true}},
      {"size fails: no frame, not an error",
       text("AXButton"),
       point(10, 20),
       fail(AXError::cannotComplete),
       boolean(true),
       {},
       NodeFacts{"AXButton", std::nullopt, true}},
      {"position of another kind: no frame",
       text("AXButton"),
       size(1, 1),
       size(30, 40),
       boolean(true),
       {},
       NodeFacts{"AXButton", std::nullopt, true}},
      {"no enabled value: enabled",
       text("AXCheckBox"),
       point(0, 0),
       size(5, 5),
       std::nullopt,
       {},
       NodeFacts{"AXCheckBox", GlobalRect{0, 0, 5, 5}, true}},
      {"enabled of another kind: enabled",
       text("AXCheckBox"),
       point(0, 0),
       size(5, 5),
       text("no"),
       {},
       NodeFacts{"AXCheckBox", GlobalRect{0, 0, 5, 5}, true}},
      {"enabled false",
       text("AXButton"),
       point(0, 0),
       size(5, 5),
       boolean(false),
       {},
       NodeFacts{"AXButton", GlobalRect{0, 0, 5, 5}, false}},
      {"container: its enabled state is not read",
       text("AXGroup"),
       point(0, 0),
       size(5, 5),
       boolean(false),
       {},
       NodeFacts{"AXGroup", GlobalRect{0, 0, 5, 5}, true}},
      {"skipped role: its frame is not read",
       text("AXStaticText"),
       point(0, 0),
       size(5, 5),
       boolean(true),
       {},
       NodeFacts{"AXStaticText", std::nullopt, true}},
      {"negative size kept as reported",
       text("AXButton"),
       point(50, 60),
       size(-30, 0),
       boolean(true),
       {},
       NodeFacts{"AXButton", GlobalRect{50, 60, -30, 0}, true}},
      {"role not text",
       boolean(true),
       point(0, 0),
       size(5, 5),
       boolean(true),
       {},
       fail(ReadError::unavailable)},
      {"role missing",
       std::nullopt,
       point(0, 0),
       size(5, 5),
       boolean(true),
       {},
       fail(ReadError::unavailable)},
      {"call times out", {}, {}, {}, {}, AXError::cannotComplete, fail(ReadError::unresponsive)},
      {"call has no value", {}, {}, {}, {}, AXError::noValue, fail(ReadError::unavailable)},
      {"call unsupported", {}, {}, {}, {}, AXError::attributeUnsupported, fail(ReadError::unsupported)},
      {"element gone", {}, {}, {}, {}, AXError::invalidUIElement, fail(ReadError::unavailable)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAccessibility ax;
    ax.node(element);
    if (c.role) ax.set(element, AXAttribute::role, *c.role);
    if (c.position) ax.set(element, AXAttribute::position, *c.position);
    if (c.size) ax.set(element, AXAttribute::size, *c.size);
    if (c.enabled) ax.set(element, AXAttribute::enabled, *c.enabled);
    // Set in each case; an empty optional means that the request goes through and the planted
    // values decide.
    ax.node(element).failure = c.wholeCallFailure;
    AXReader reader(ax);
    // Compares the whole result, so a case fails on a wrong error as well as on a wrong role,
    // frame or enabled state.
    EXPECT_EQ(reader.facts(element), c.expected);
  }
}

// Both kinds of source share one rule: an answer of another kind or without a value is an empty
// list, not an error. They part on a gone element, which is `unavailable` for plain children but
// `unsupported` for a search.
TEST(AXReaderChildren, MapsEachSourceAndItsFailures) {
  const std::vector<AXElement> list = {child};
  struct Case {
    std::string_view name;
    ChildrenSource source;
    std::string_view attribute;  // empty: the search query
    // What the fake answers, either a value or an error; where it is planted depends on whether
    // `attribute` is empty.
    AXResult<AXValue> answer;
    Result<std::vector<AXElement>, ReadError> expected;
  };
  const auto search = ChildrenSource::searchPredicate({"AXButtonSearchKey"});
  // `list` serves as both the planted answer and the expected result, so the success rows also
  // prove that the elements come back unchanged.
  const Case cases[] = {
      {"children", ChildrenSource::children(), AXAttribute::children, AXValue{list}, list},
      {"children of another kind", ChildrenSource::children(), AXAttribute::children, text("x"),
       std::vector<AXElement>{}},
      {"children without value", ChildrenSource::children(), AXAttribute::children, fail(AXError::noValue),
       std::vector<AXElement>{}},
      {"children of a gone element", ChildrenSource::children(), AXAttribute::children,
       fail(AXError::invalidUIElement), fail(ReadError::unavailable)},
      {"children time out", ChildrenSource::children(), AXAttribute::children, fail(AXError::cannotComplete),
       fail(ReadError::unresponsive)},
      {"visible rows", ChildrenSource::visibleRows(), AXAttribute::visibleRows, AXValue{list}, list},
      {"search", search, "", AXValue{list}, list},
      {"search of another kind", search, "", text("x"), std::vector<AXElement>{}},
      {"search without value", search, "", fail(AXError::noValue), std::vector<AXElement>{}},
      {"search of a gone element", search, "", fail(AXError::invalidUIElement), fail(ReadError::unsupported)},
      {"search not implemented", search, "", fail(AXError::parameterizedAttributeUnsupported),
       fail(ReadError::unsupported)},
      {"search times out", search, "", fail(AXError::cannotComplete), fail(ReadError::unresponsive)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAccessibility ax;
    // A search is a parameterized query and not an attribute, so its answer goes into the node's
    // searchResult, while the other sources are planted under their attribute name.
    if (c.attribute.empty()) {
      ax.node(element).searchResult = c.answer;
    } else {
      ax.set(element, c.attribute, c.answer);
    }
    AXReader reader(ax);
    EXPECT_EQ(reader.children(element, c.source), c.expected);
  }
}

TEST(AXReaderChildren, AsksTheSearchForAllVisibleDescendantsWithoutLimit) {
  FakeAccessibility ax;
  // An empty list is still a successful answer, so the assertion below holds without any child
  // being found.
  ax.node(element).searchResult = AXValue{std::vector<AXElement>{}};
  AXReader reader(ax);
  ASSERT_TRUE(
      reader.children(element, ChildrenSource::searchPredicate({"AXLinkSearchKey", "AXButtonSearchKey"})));
  // Guards the index below: with no predicate logged, `predicates[0]` would read past the end.
  ASSERT_EQ(ax.predicates.size(), 1u);
  // The keys must arrive in the order the source was given them. The limit of -1 goes with asking
  // for descendants at every depth and not just immediate ones.
  EXPECT_EQ(ax.predicates[0], (AXSearchPredicate{.searchKeys = {"AXLinkSearchKey", "AXButtonSearchKey"},
                                                 .visibleOnly = true,
                                                 .direction = "AXDirectionNext",
                                                 .immediateDescendantsOnly = false,
                                                 .resultsLimit = -1}));
  // The log names the search by this string; the retry test counts search attempts by the same
  // name.
  EXPECT_EQ(ax.calls.back().name, "AXUIElementsForSearchPredicate");
}

/// `element` with a group, a button, a text and a table under it; the group
/// holds one more element.
struct Level {
  const AXElement group{":1.7", "/group"};
  const AXElement button{":1.7", "/button"};
  const AXElement label{":1.7", "/label"};
  const AXElement table{":1.7", "/table"};
  const AXElement inner{":1.7", "/inner"};
  // Open to the tests, which overwrite attributes or add hooks after construction and before they
  // build a reader.
  FakeAccessibility ax;

  // Gives all four elements the same frame and the same child, whether or not their role needs
  // them. The label, for instance, has a position and a size in the fake, so facts without a frame
  // show that the reader did not use them.
  Level() {
    ax.set(element, AXAttribute::children, AXValue{std::vector<AXElement>{group, button, label, table}});
    const std::pair<AXElement, std::string> roles[] = {
        {group, "AXGroup"}, {button, "AXButton"}, {label, "AXStaticText"}, {table, "AXTable"}};
    for (const auto& [e, role] : roles) {
      ax.set(e, AXAttribute::role, text(role));
      ax.set(e, AXAttribute::position, point(1, 2));
      ax.set(e, AXAttribute::size, size(3, 4));
      ax.set(e, AXAttribute::children, AXValue{std::vector<AXElement>{inner}});
    }
  }

  // Lists, in request order, the attribute names of the multi-attribute requests made for `e`. One
  // request is one entry with its names joined by commas, so comparing the list checks how
  // requests were grouped as well as what they asked for.
  std::vector<std::string> namesAsked(const AXElement& e) const {
    std::vector<std::string> names;
    for (const auto& call : ax.calls) {
      if (call.element == e && call.operation == "copyMultipleAttributeValues") names.push_back(call.name);
    }
    return names;
  }
};

// Follows the two rounds of a batch: the role of each element first, then a second request whose
// attributes depend on that role. Roles that need nothing more get no second request.
TEST(AXReaderBatch, TheFirstFactsReadOfALevelFetchesWhatEachRoleNeedsOfAllOfIt) {
  Level t;
  AXReader reader(t.ax);
  // Has to come before the facts reads, since the reader learns from it which elements form the
  // level.
  ASSERT_TRUE(reader.children(element, ChildrenSource::children()));
  EXPECT_EQ(t.ax.calls.size(), 1u) << "the children are not read before the walk asks";

  EXPECT_EQ(reader.facts(t.group), (NodeFacts{"AXGroup", GlobalRect{1, 2, 3, 4}, true}));
  // Taken after the first facts read has paid for the whole level. The three facts reads and the
  // children read that follow must leave this count as it is.
  const auto asked = t.ax.calls.size();
  EXPECT_EQ(reader.facts(t.button), (NodeFacts{"AXButton", GlobalRect{1, 2, 3, 4}, true}));
  EXPECT_EQ(reader.facts(t.label), (NodeFacts{"AXStaticText", std::nullopt, true}));
  EXPECT_EQ(reader.facts(t.table), (NodeFacts{"AXTable", GlobalRect{1, 2, 3, 4}, true}));
  EXPECT_EQ(reader.children(t.group, ChildrenSource::children()), std::vector<AXElement>{t.inner});
  EXPECT_EQ(t.ax.calls.size(), asked) << "answered from the batch";

  using Names = std::vector<std::string>;
  // A container is asked for its children and not for its enabled state; the button below gets
  // AXEnabled in place of AXChildren.
  EXPECT_EQ(t.namesAsked(t.group), (Names{"AXRole", "AXPosition,AXSize,AXChildren,AXHidden"}));
  EXPECT_EQ(t.namesAsked(t.button), (Names{"AXRole", "AXPosition,AXSize,AXEnabled,AXHidden"}));
  // A static text needs no frame, so its role is the only thing requested.
  EXPECT_EQ(t.namesAsked(t.label), (Names{"AXRole"}));
  // Rows are read through their own query, so the plain children are not.
  EXPECT_EQ(t.namesAsked(t.table), (Names{"AXRole", "AXPosition,AXSize,AXHidden"}));

  // Each answer is used once: the next reads ask again and see changes.
  t.ax.set(t.group, AXAttribute::position, point(5, 6));
  t.ax.set(t.group, AXAttribute::children, AXValue{std::vector<AXElement>{}});
  // The new position 5, 6 appears with the unchanged size 3, 4, which a leftover batch answer of
  // 1, 2 could not give.
  EXPECT_EQ(reader.facts(t.group), (NodeFacts{"AXGroup", GlobalRect{5, 6, 3, 4}, true}));
  EXPECT_EQ(reader.children(t.group, ChildrenSource::children()), std::vector<AXElement>{});
}

// Breaks either the role request or the second request of one button in the middle of a level and
// checks that its neighbours still get their facts.
TEST(AXReaderBatch, AFailureInEitherRequestFailsOnlyThatElement) {
  struct Case {
    std::string_view name;
    // Compared with the whole comma-joined name of a request, so it has to change along with the
    // attribute list that a button is asked for.
    std::string_view failingNames;  // the request of `button` that fails
    int32_t code;
    ReadError expected;
  };
  const Case cases[] = {
      {"role read times out", "AXRole", AXError::cannotComplete, ReadError::unresponsive},
      {"frame read times out", "AXPosition,AXSize,AXEnabled,AXHidden", AXError::cannotComplete,
       ReadError::unresponsive},
      {"gone before the frame read", "AXPosition,AXSize,AXEnabled,AXHidden", AXError::invalidUIElement,
       ReadError::unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level t;
    // Plants the failure at the moment the named request is made. In the two frame cases the
    // earlier role request has then already been answered, so the failure hits the second round
    // alone.
    t.ax.onCall = [&](const FakeAccessibility::Call& call) {
      if (call.element == t.button && call.name == c.failingNames) t.ax.node(t.button).failure = c.code;
    };
    AXReader reader(t.ax);
    ASSERT_TRUE(reader.children(element, ChildrenSource::children()));
    // Asking for the group first is what sets off the batch; the button's failure arises during
    // this call and must not leak into the group's result.
    EXPECT_EQ(reader.facts(t.group), (NodeFacts{"AXGroup", GlobalRect{1, 2, 3, 4}, true}));
    EXPECT_EQ(reader.facts(t.button), fail(c.expected));
    EXPECT_EQ(reader.facts(t.label), (NodeFacts{"AXStaticText", std::nullopt, true}));
  }
}

// Covers two ways of being undrawn. A hidden element fails its facts read, so the walk never
// reaches what lies below it, while an element without area keeps its facts but hands out no
// children.
TEST(AXReaderBatch, TheWalkSeesOnlyWhatIsDrawn) {
  // The group of a `Level` is the element under test; `inner` lies inside it.
  const std::vector<AXElement> inner = {Level().inner};
  struct Case {
    std::string_view name;
    // Empty plants no hidden attribute, which has to read the same as a planted false.
    std::optional<AXValue> hidden;
    AXValue size;
    std::string role;
    /// What the walk reads of the group: nothing, or its children.
    std::optional<std::vector<AXElement>> children;
  };
  // One zero side is enough: 1920 by 0 and 0 by 40 both hide the content. A negative size is not
  // taken as zero, so -1 by -1 still hands out `inner`. The AXApplication role is exempt and keeps
  // its children at 0 by 0.
  const Case cases[] = {
      {"shown", boolean(false), size(3, 4), "AXGroup", inner},
      {"says nothing: shown", std::nullopt, size(3, 4), "AXGroup", inner},
      {"hidden flag of another kind: shown", text("yes"), size(3, 4), "AXGroup", inner},
      {"hidden: absent with all below", boolean(true), size(3, 4), "AXGroup", std::nullopt},
      {"no height at a place: nothing inside is drawn", boolean(false), size(1920, 0), "AXGroup",
       std::vector<AXElement>{}},
      {"no width at a place", boolean(false), size(0, 40), "AXGroup", std::vector<AXElement>{}},
      {"no area at all", boolean(false), size(0, 0), "AXGroup", std::vector<AXElement>{}},
      {"a negative size says nothing", boolean(false), size(-1, -1), "AXGroup", inner},
      {"the application has no area and holds its windows", boolean(false), size(0, 0), "AXApplication",
       inner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level t;
    if (c.hidden) t.ax.set(t.group, AXAttribute::hidden, *c.hidden);
    // Replaces the size planted by `Level`; the position stays at 1, 2 in all cases.
    t.ax.set(t.group, AXAttribute::size, c.size);
    t.ax.set(t.group, AXAttribute::role, text(c.role));
    // The button is hidden in each case, as a check that its result does not depend on what
    // happens to the group beside it.
    t.ax.set(t.button, AXAttribute::hidden, boolean(true));
    AXReader reader(t.ax);
    ASSERT_TRUE(reader.children(element, ChildrenSource::children()));
    const auto facts = reader.facts(t.group);
    // An empty optional expects the facts read itself to fail, whereas an empty vector expects
    // facts to succeed and the children read to give nothing.
    if (!c.children) {
      EXPECT_EQ(facts, fail(ReadError::unavailable));
    } else {
      EXPECT_TRUE(facts);
      EXPECT_EQ(reader.children(t.group, ChildrenSource::children()), *c.children);
    }
    // A hidden target is never a candidate, whatever its frame.
    EXPECT_EQ(reader.facts(t.button), fail(ReadError::unavailable));
    // The text beside them must survive in all cases, so neither a hidden nor an empty neighbour
    // spoils the level.
    EXPECT_TRUE(reader.facts(t.label));
  }
}

// State already at hand can replace the second request. Elements in the fake's `known` set let the
// reader learn hidden and enabled without asking through copyMultipleAttributeValues, which shows
// as a shorter list of names.
TEST(AXReaderBatch, WhatIsKnownAlreadySparesTheRequestsItMakesPointless) {
  using Names = std::vector<std::string>;
  const Names roleOnly = {"AXRole"};
  struct Case {
    std::string_view name;
    // Tells whether the group goes into `known`. The hidden and enabled values are planted either
    // way, so only this flag changes how the reader comes by them.
    bool groupKnown;
    bool groupHidden;
    bool groupEnabled;
    bool buttonKnown;
    bool buttonHidden;
    bool buttonEnabled;
    Result<NodeFacts, ReadError> group;
    Result<NodeFacts, ReadError> button;
    Names groupNames;
    Names buttonNames;
  };
  const NodeFacts drawnGroup{"AXGroup", GlobalRect{1, 2, 3, 4}, true};
  const NodeFacts drawnButton{"AXButton", GlobalRect{1, 2, 3, 4}, true};
  const Names groupRead = {"AXRole", "AXPosition,AXSize,AXChildren,AXHidden"};
  const Names buttonRead = {"AXRole", "AXPosition,AXSize,AXEnabled,AXHidden"};
  // In the disabled-target row the button stops after AXRole and yields facts with no frame and
  // enabled false. The same knowledge about a group saves nothing, as its children are still
  // wanted, and its facts report enabled true.
  const Case cases[] = {
      {"nothing known: all asked", false, false, true, false, false, true, drawnGroup, drawnButton, groupRead,
       buttonRead},
      {"known shown and enabled: all asked", true, false, true, true, false, true, drawnGroup, drawnButton,
       groupRead, buttonRead},
      {"known hidden: nothing more asked", true, true, true, true, true, true, fail(ReadError::unavailable),
       fail(ReadError::unavailable), roleOnly, roleOnly},
      {"a target known disabled: no frame", false, false, true, true, false, false, drawnGroup,
       NodeFacts{"AXButton", std::nullopt, false}, groupRead, roleOnly},
      {"a container known disabled is still walked", true, false, false, false, false, true, drawnGroup,
       drawnButton, groupRead, buttonRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level t;
    t.ax.set(t.group, AXAttribute::hidden, boolean(c.groupHidden));
    t.ax.set(t.group, AXAttribute::enabled, boolean(c.groupEnabled));
    t.ax.set(t.button, AXAttribute::hidden, boolean(c.buttonHidden));
    t.ax.set(t.button, AXAttribute::enabled, boolean(c.buttonEnabled));
    // Must happen before the facts read, because that read decides which second requests are worth
    // making.
    if (c.groupKnown) t.ax.known.insert(t.group);
    if (c.buttonKnown) t.ax.known.insert(t.button);
    AXReader reader(t.ax);
    ASSERT_TRUE(reader.children(element, ChildrenSource::children()));
    EXPECT_EQ(reader.facts(t.group), c.group);
    EXPECT_EQ(reader.facts(t.button), c.button);
    // The results alone could not tell a spared request from a made one, so the request lists are
    // compared as well.
    EXPECT_EQ(t.namesAsked(t.group), c.groupNames);
    EXPECT_EQ(t.namesAsked(t.button), c.buttonNames);
  }
}

// Children fetched along with the facts must map errors just like a direct children read. An
// attribute that fails inside the batch is held back until the children are asked for.
TEST(AXReaderBatch, BatchedChildrenFailAsAPlainReadWould) {
  struct Case {
    std::string_view name;
    AXResult<AXValue> children;
    Result<std::vector<AXElement>, ReadError> expected;
  };
  const Case cases[] = {
      {"no value", fail(AXError::noValue), std::vector<AXElement>{}},
      {"unsupported", fail(AXError::attributeUnsupported), fail(ReadError::unsupported)},
      {"another kind", text("x"), std::vector<AXElement>{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAccessibility ax;
    ax.set(element, AXAttribute::children, AXValue{std::vector<AXElement>{child}});
    ax.set(child, AXAttribute::role, text("AXGroup"));
    // Planted on the child and not on the listing element, so the error travels inside the child's
    // second request.
    ax.set(child, AXAttribute::children, c.children);
    AXReader reader(ax);
    ASSERT_TRUE(reader.children(element, ChildrenSource::children()));
    // Facts must succeed although the children answer of the same request may be an error; this
    // call also fills the batch for the line after it.
    ASSERT_TRUE(reader.facts(child));
    EXPECT_EQ(reader.children(child, ChildrenSource::children()), c.expected);
    // No single-attribute read of the child was made, which proves that the result above came from
    // the batch.
    EXPECT_EQ(callsOf(ax, "copyAttributeValue", child), 0);
  }
}

// Separates a successful read that found nothing from a failed one: a missing value is an empty
// optional inside a success, while the other errors become a ReadError.
TEST(AXReaderAttributes, NoValueIsAbsentAndOtherErrorsAreMapped) {
  FakeAccessibility ax;
  ax.set(app, AXAttribute::role, text("AXApplication"));
  ax.set(app, AXAttribute::menuBar, fail(AXError::attributeUnsupported));
  ax.set(app, AXAttribute::windows, fail(AXError::cannotComplete));
  AXReader reader(ax);
  EXPECT_EQ(reader.copyAttribute(AXAttribute::role, app), std::optional<AXValue>(text("AXApplication")));
  // Nothing was planted for this attribute, and the expected value is a success holding no
  // AXValue.
  EXPECT_EQ(reader.copyAttribute(AXAttribute::extrasMenuBar, app), std::optional<AXValue>());
  EXPECT_EQ(reader.copyAttribute(AXAttribute::menuBar, app), fail(ReadError::unsupported));
  EXPECT_EQ(reader.copyAttribute(AXAttribute::windows, app), fail(ReadError::unresponsive));
}

// actionNames has no error channel: a timeout and an element without actions look alike to the
// caller, both giving an empty list.
TEST(AXReaderAttributes, ActionNamesAreEmptyOnFailureAndValuesUnpackOnlyAsTheirKind) {
  FakeAccessibility ax;
  ax.node(element).actions = std::vector<std::string>{"AXPress"};
  ax.node(child).actions = fail(AXError::cannotComplete);
  AXReader reader(ax);
  EXPECT_EQ(reader.actionNames(element), std::vector<std::string>{"AXPress"});
  EXPECT_EQ(reader.actionNames(child), std::vector<std::string>{});

  // unpackValue needs no reader and converts nothing. The value must already be of the requested
  // kind, so a point asked for as a size gives nullopt, and so does the text "1,2" asked for as a
  // point.
  EXPECT_EQ(AXReader::unpackValue(point(1, 2), AXValueType::point),
            (std::variant<AXPoint, AXSize>(AXPoint{1, 2})));
  EXPECT_EQ(AXReader::unpackValue(point(1, 2), AXValueType::size), std::nullopt);
  EXPECT_EQ(AXReader::unpackValue(size(3, 4), AXValueType::size),
            (std::variant<AXPoint, AXSize>(AXSize{3, 4})));
  EXPECT_EQ(AXReader::unpackValue(text("1,2"), AXValueType::point), std::nullopt);
}

// Runs each read against each deadline situation, five by five, so that all the reads share one
// retry rule: a second attempt happens only after a timeout and only while a stop function is set
// and returns false.
TEST(AXReaderRetry, ATimedOutReadIsAskedOnceMoreWhileTheDeadlineAllows) {
  // Each read of `child`, and the request of it that is counted as one
  // attempt (the one a timeout is planted on).
  struct Read {
    std::string_view name;
    std::string_view attempt;
    // Performs the read and returns its error, or nullopt on success, so that reads with different
    // result types fit one table.
    std::function<std::optional<ReadError>(AXReader&)> run;
  };
  // Generic over the result type, since facts, children, attributes and frames each return their
  // own.
  auto errorOf = [](const auto& result) { return result ? std::nullopt : std::optional(result.error()); };
  const Read reads[] = {
      {"facts from a batch", "AXRole",
       [&](AXReader& r) {
         // Prepares the batch. It is a request on `element`, so the hook, which looks at `child`,
         // does not count it as an attempt.
         EXPECT_TRUE(r.children(element, ChildrenSource::children()));
         return errorOf(r.facts(child));
       }},
      {"children", "AXChildren",
       [&](AXReader& r) { return errorOf(r.children(child, ChildrenSource::children())); }},
      {"search", "AXUIElementsForSearchPredicate",
       [&](AXReader& r) {
         return errorOf(r.children(child, ChildrenSource::searchPredicate({"AXButtonSearchKey"})));
       }},
      {"attribute", "AXRole",
       [&](AXReader& r) { return errorOf(r.copyAttribute(AXAttribute::role, child)); }},
      {"frame", "AXPosition,AXSize", [&](AXReader& r) { return errorOf(r.frame(child)); }},
  };
  // Says how the stop function behaves: not set at all, false throughout, true from the start, or
  // turning true while the second attempt is under way.
  enum class Deadline { none, allows, passed, cutsTheRetry };
  struct Case {
    std::string_view name;
    Deadline deadline;
    // How many attempts time out, counted from the first; later ones are answered unless the
    // deadline cuts them short.
    int timeouts;
    std::optional<ReadError> expected;
    int attempts;
  };
  // With one timeout and time left, attempt 1 fails and attempt 2 answers, so no error remains
  // after 2 attempts. With two timeouts the error stands after 2 attempts, as there is no third.
  const Case cases[] = {
      {"one late reply is asked again", Deadline::allows, 1, std::nullopt, 2},
      {"a second timeout gives the application up", Deadline::allows, 2, ReadError::unresponsive, 2},
      {"no retry past the deadline", Deadline::passed, 1, ReadError::unresponsive, 1},
      {"a retry the deadline cuts short leaves the timeout", Deadline::cutsTheRetry, 1,
       ReadError::unresponsive, 2},
      {"no retry without a deadline (an action's reads)", Deadline::none, 1, ReadError::unresponsive, 1},
  };
  for (const Read& read : reads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(read.name) + ": " + std::string(c.name));
      FakeAccessibility ax;
      // Plants a good answer for each of the reads, so an error can come only from the hook below.
      ax.set(element, AXAttribute::children, AXValue{std::vector<AXElement>{child}});
      ax.set(child, AXAttribute::role, text("AXButton"));
      ax.set(child, AXAttribute::position, point(1, 2));
      ax.set(child, AXAttribute::size, size(3, 4));
      ax.set(child, AXAttribute::children, AXValue{std::vector<AXElement>{}});
      ax.node(child).searchResult = AXValue{std::vector<AXElement>{}};
      int attempts = 0;
      bool cut = false;
      // Counts attempts and sets the outcome of the one being made. The failure is assigned anew
      // each time, so an attempt past the planted timeouts clears the earlier one and lets the
      // answer through.
      ax.onCall = [&](const FakeAccessibility::Call& call) {
        if (call.element != child || call.name != read.attempt) return;
        ++attempts;
        std::optional<int32_t> failure;
        if (attempts <= c.timeouts) {
          failure = AXError::cannotComplete;
        } else if (c.deadline == Deadline::cutsTheRetry) {
          // The second attempt ends with deadlinePassed, yet the table expects `unresponsive`: the
          // first timeout is what gets reported.
          failure = AXError::deadlinePassed;
          cut = true;
        }
        ax.node(child).failure = failure;
      };
      // Stays empty for Deadline::none, which the reader takes as no permission to retry.
      std::function<bool()> shouldStop;
      if (c.deadline == Deadline::allows) shouldStop = [] { return false; };
      if (c.deadline == Deadline::passed) shouldStop = [] { return true; };
      // Captures `cut` by reference, because the hook changes it during the read, after the reader
      // was built.
      if (c.deadline == Deadline::cutsTheRetry) shouldStop = [&] { return cut; };
      AXReader reader(ax, app, RoleTable::standard(), shouldStop);
      EXPECT_EQ(read.run(reader), c.expected);
      EXPECT_EQ(attempts, c.attempts);
    }
  }
}

// Guards against trees with repeats and cycles, where a walk would otherwise do the same work
// again or never end. The reader remembers the elements it has handed out, across levels and not
// just within one list.
TEST(AXReaderBatch, AnElementListedTwiceOrUnderItselfIsAskedForAndHandedOutOnce) {
  // A tree that lists a child twice and itself among its children.
  const AXElement other{":1.7", "/other"};
  FakeAccessibility ax;
  ax.set(element, AXAttribute::role, text("AXGroup"));
  ax.set(element, AXAttribute::children, AXValue{std::vector<AXElement>{child, other, child, element}});
  ax.set(other, AXAttribute::children, AXValue{std::vector<AXElement>{element, child}});
  // Static texts need nothing beyond their role, so one AXRole request is the complete cost of
  // each.
  for (const AXElement& e : {child, other}) ax.set(e, AXAttribute::role, text("AXStaticText"));
  AXReader reader(ax);
  // The first place of a repeat is kept: child, other, child, element becomes child, other,
  // element.
  EXPECT_EQ(reader.children(element, ChildrenSource::children()),
            (std::vector<AXElement>{child, other, element}));
  // Sets off the batch for the whole level, which includes `element` itself because it is listed
  // among its own children.
  EXPECT_TRUE(reader.facts(child));
  // Met again deeper down, they are not walked again.
  EXPECT_EQ(reader.children(other, ChildrenSource::children()), std::vector<AXElement>{});
  for (const AXElement& e : {child, other, element}) {
    SCOPED_TRACE(e.path);
    EXPECT_EQ(std::count(ax.calls.begin(), ax.calls.end(),
                         FakeAccessibility::Call{"copyMultipleAttributeValues", e, "AXRole"}),
              1);
  }
}

// Checks the report for each of the two web attributes: read it, leave it if already true,
// otherwise write true and record the outcome. The stop function is asked before the read and
// again before the write.
TEST(AXReaderWebSwitch, RecordsWhatHappenedToEachAttribute) {
  using Flags = std::map<std::string, std::string>;
  const std::string eui(AXAttribute::enhancedUserInterface);
  const std::string manual(AXAttribute::manualAccessibility);
  struct Case {
    std::string_view name;
    AXResult<AXValue> euiValue;
    // The code the write returns. It has no effect where no write is reached, as in the row whose
    // value is already true.
    int32_t euiSet;
    AXResult<AXValue> manualValue;
    int32_t manualSet;
    int stopAfterTests;  // shouldStop turns true after this many questions
    Flags expected;
  };
  // A read that finds no value or an unsupported attribute does not prevent the write; a timeout
  // ends everything, leaving no entry for the second attribute. With 1 for stopAfterTests, the
  // first question allows the read, the second stops before the write, and the other attribute is
  // then skipped too. The 99 is more questions than are asked.
  const Case cases[] = {
      {"already on, refused", boolean(true), AXError::success, fail(AXError::noValue),
       AXError::attributeUnsupported, 99, Flags{{eui, "already true"}, {manual, "set failed -25205"}}},
      {"both set", boolean(false), AXError::success, fail(AXError::attributeUnsupported), AXError::success,
       99, Flags{{eui, "set true"}, {manual, "set true"}}},
      {"unresponsive read ends it", fail(AXError::cannotComplete), AXError::success, boolean(false),
       AXError::success, 99, Flags{{eui, "unresponsive"}}},
      {"deadline from the start", boolean(false), AXError::success, boolean(false), AXError::success, 0,
       Flags{{eui, "skipped at the deadline"}, {manual, "skipped at the deadline"}}},
      {"deadline between read and write", boolean(false), AXError::success, boolean(false), AXError::success,
       1, Flags{{eui, "skipped at the deadline"}, {manual, "skipped at the deadline"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAccessibility ax;
    ax.set(app, AXAttribute::enhancedUserInterface, c.euiValue);
    ax.set(app, AXAttribute::manualAccessibility, c.manualValue);
    ax.node(app).setResults = {{eui, c.euiSet}, {manual, c.manualSet}};
    AXReader reader(ax, app);
    int asked = 0;
    // The post-increment compares the count before this question: with 0 the first answer is
    // already true, with 1 it is the second.
    EXPECT_EQ(reader.enableWebAccessibility([&] { return asked++ >= c.stopAfterTests; }), c.expected);
    if (c.stopAfterTests == 0) {
      // With the deadline gone from the start, not even a read may reach the application.
      EXPECT_TRUE(ax.calls.empty());
    }
  }
}

}  // namespace
}  // namespace glintkey
