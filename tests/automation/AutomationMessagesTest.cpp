/*
 * Pins down the value behaviour of the records and tagged unions that make up automation commands,
 * inputs and replies. One table fixes when a scan of an app counts as starved or cut short. A
 * second takes one fully filled reply, changes a single spot per row and expects both equality and
 * hash to notice. The unions are compared pairwise, each entry against each other entry, so both
 * the case and its payload must count. The last test converts hot keys and rectangles to their
 * plain-number forms and back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "automation/AutomationMessages.h"

namespace glintkey {
namespace {

// Deduces the type so callers need not spell it. A type without a std::hash specialization fails
// here at compile time.
template <typename T>
std::size_t hashOf(const T& v) {
  return std::hash<T>{}(v);
}

// Sets the three fields that the table varies and leaves the others at their defaults.
AppScanDump app(bool extrasOnly, std::optional<std::string> stop, std::vector<std::string> roots) {
  AppScanDump a;
  a.extrasOnly = extrasOnly;
  a.stop = std::move(stop);
  a.roots = std::move(roots);
  return a;
}

// Running out of "budget" counts as starved when the scan was extras-only and had reached no root;
// otherwise it counts as cut short. A "nodeLimit" stop is cut short whatever the other two fields
// hold. No row expects both flags at once.
TEST(AppScanDump, StarvedAndCutShort) {
  struct Case {
    std::string_view name;
    AppScanDump app;
    bool starved;
    bool cutShort;
  };
  // The first two rows differ by a single root: with none the app is starved, with "statusItems"
  // read it is cut short. The last row shows that stop names are compared with their case, so
  // "Budget" sets neither flag.
  const Case cases[] = {
      {"extras-only out of time before any root", app(true, "budget", {}), true, false},
      {"extras-only out of time after one root", app(true, "budget", {"statusItems"}), false, true},
      {"full app out of time without roots", app(false, "budget", {}), false, true},
      {"node limit, extras-only and rootless", app(true, "nodeLimit", {}), false, true},
      {"node limit, full app", app(false, "nodeLimit", {"menuBar"}), false, true},
      {"unresponsive is neither", app(true, "unresponsive", {}), false, false},
      {"read to the end is neither", app(true, std::nullopt, {}), false, false},
      {"unknown stop name is neither", app(true, "Budget", {}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.app.wasStarved(), c.starved);
    EXPECT_EQ(c.app.wasCutShort(), c.cutShort);
  }
}

// Baseline for the edit table. The optionals that the edits reach into are filled and the lists
// they index hold at least one element, so the edits can dereference and use index 0 without
// checks. A new optional or list needs a value here before a row can edit it.
AutomationReply fullReply() {
  // Designated initializers must follow the order in which the members are declared, so reordering
  // a record means reordering its initializer here.
  AppScanDump a{.pid = 7,
                .extrasOnly = false,
                .roots = {"menuBar", "window"},
                .durationMs = 12.5,
                .nodesRead = 300,
                .stop = "budget",
                .candidates = 40,
                .webAreaResults = {3, 0},
                .webFlags = {{"search", "collection"}}};
  ScanDump scan{.durationMs = 30,
                .nodesRead = 900,
                .candidatesBeforeOcclusion = 120,
                .candidates = 80,
                .apps = {a},
                .droppedStatusItems = {{.frame = {1, 2, 3, 4}, .keptPid = 7, .droppedPid = 9}}};
  SessionSnapshot snapshot{
      .phase = "showing",
      .typed = "s",
      .hints = {{.label = "sa", .pid = 7, .surface = "menuBar", .frame = {0, 0, 20, 10}}},
      .overlayPanels = {{0, 0, 1920, 1080}},
      .accessibilityTrusted = true,
      .triggerRegistered = true,
      .trigger = {49, 3},
      .lastScan = scan,
      .lastPerform = PerformDump{.pid = 7,
                                 .surface = "window",
                                 .plan = "press",
                                 .act = "pressed",
                                 .frontmostBefore = false,
                                 .frontmostAfter = true},
      .appWindow = RectDump{10, 10, 400, 300}};
  return {.id = "r1", .error = "busy", .snapshot = snapshot};
}

// Every field takes part in both equality and hashing: a change anywhere in
// the tree makes the reply unequal and (for these values) changes its hash.
TEST(WireRecords, EveryFieldTakesPartInEqualityAndHash) {
  using Edit = std::function<void(AutomationReply&)>;
  struct Case {
    std::string_view name;
    Edit edit;
  };
  // Each row must leave a value that differs from the one in fullReply, or the inequality checks
  // fail for the wrong reason. Some rows test finer points: "frontmost before" goes from false to
  // empty, so an absent value must not equal false, and "hint added" repeats an existing hint, so
  // the length of the list must count.
  const Case cases[] = {
      {"id", [](auto& r) { r.id = "r2"; }},
      {"error dropped", [](auto& r) { r.error.reset(); }},
      {"error text", [](auto& r) { r.error = "late"; }},
      {"phase", [](auto& r) { r.snapshot.phase = "idle"; }},
      {"typed", [](auto& r) { r.snapshot.typed = ""; }},
      {"hint label", [](auto& r) { r.snapshot.hints[0].label = "sd"; }},
      {"hint pid", [](auto& r) { r.snapshot.hints[0].pid = 8; }},
      {"hint surface", [](auto& r) { r.snapshot.hints[0].surface = "dock"; }},
      {"hint frame", [](auto& r) { r.snapshot.hints[0].frame.height = 11; }},
      {"hint added", [](auto& r) { r.snapshot.hints.push_back(r.snapshot.hints[0]); }},
      {"overlay panel", [](auto& r) { r.snapshot.overlayPanels[0].width = 1280; }},
      {"trusted", [](auto& r) { r.snapshot.accessibilityTrusted = false; }},
      {"registered", [](auto& r) { r.snapshot.triggerRegistered = false; }},
      {"trigger key", [](auto& r) { r.snapshot.trigger.keyCode = 48; }},
      {"trigger modifiers", [](auto& r) { r.snapshot.trigger.modifiers = 1; }},
      {"scan dropped", [](auto& r) { r.snapshot.lastScan.reset(); }},
      {"scan duration", [](auto& r) { r.snapshot.lastScan->durationMs = 31; }},
      {"scan nodes", [](auto& r) { r.snapshot.lastScan->nodesRead = 901; }},
      {"scan before occlusion", [](auto& r) { r.snapshot.lastScan->candidatesBeforeOcclusion = 121; }},
      {"scan candidates", [](auto& r) { r.snapshot.lastScan->candidates = 81; }},
      {"app pid", [](auto& r) { r.snapshot.lastScan->apps[0].pid = 8; }},
      {"app extras", [](auto& r) { r.snapshot.lastScan->apps[0].extrasOnly = true; }},
      {"app roots", [](auto& r) { r.snapshot.lastScan->apps[0].roots.pop_back(); }},
      {"app duration", [](auto& r) { r.snapshot.lastScan->apps[0].durationMs = 1; }},
      {"app nodes", [](auto& r) { r.snapshot.lastScan->apps[0].nodesRead = 1; }},
      {"app stop", [](auto& r) { r.snapshot.lastScan->apps[0].stop = "nodeLimit"; }},
      {"app stop dropped", [](auto& r) { r.snapshot.lastScan->apps[0].stop.reset(); }},
      {"app candidates", [](auto& r) { r.snapshot.lastScan->apps[0].candidates = 1; }},
      {"app web results",
       [](auto& r) {
         // Swaps {3, 0} to {0, 3}. A hash that merely added the two numbers would come out the
         // same, so position has to count.
         r.snapshot.lastScan->apps[0].webAreaResults = {0, 3};
       }},
      {"app web flag value", [](auto& r) { r.snapshot.lastScan->apps[0].webFlags["search"] = "walk"; }},
      {"app web flag key",
       [](auto& r) {
         // Replaces the whole map, keeping the value and changing just the case of the key, which
         // shows that keys take part as well as values.
         r.snapshot.lastScan->apps[0].webFlags = {{"Search", "collection"}};
       }},
      {"duplicate frame", [](auto& r) { r.snapshot.lastScan->droppedStatusItems[0].frame.x = 0; }},
      {"duplicate kept", [](auto& r) { r.snapshot.lastScan->droppedStatusItems[0].keptPid = 9; }},
      {"duplicate dropped", [](auto& r) { r.snapshot.lastScan->droppedStatusItems[0].droppedPid = 7; }},
      {"perform dropped", [](auto& r) { r.snapshot.lastPerform.reset(); }},
      {"perform pid", [](auto& r) { r.snapshot.lastPerform->pid = 8; }},
      {"perform surface", [](auto& r) { r.snapshot.lastPerform->surface = "dock"; }},
      {"perform plan", [](auto& r) { r.snapshot.lastPerform->plan = "click"; }},
      {"perform act", [](auto& r) { r.snapshot.lastPerform->act = "clicked"; }},
      {"frontmost before", [](auto& r) { r.snapshot.lastPerform->frontmostBefore.reset(); }},
      {"frontmost after", [](auto& r) { r.snapshot.lastPerform->frontmostAfter = false; }},
      {"window dropped", [](auto& r) { r.snapshot.appWindow.reset(); }},
      {"window frame", [](auto& r) { r.snapshot.appWindow->y = 0; }},
  };
  const AutomationReply base = fullReply();
  // Two replies built separately must match before any difference means something: if equality
  // always failed, each inequality check below would pass for nothing. ASSERT therefore ends the
  // test here.
  ASSERT_EQ(base, fullReply());
  ASSERT_EQ(hashOf(base), hashOf(fullReply()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per row keeps the edits from piling up, so a failure points at the one field
    // named in the trace.
    AutomationReply changed = base;
    c.edit(changed);
    EXPECT_NE(changed, base);
    // Unequal values may legally share a hash, so a failure here can be a chance collision as well
    // as a field left out of the hash.
    EXPECT_NE(hashOf(changed), hashOf(base));
  }
}

TEST(WireRecords, EqualDoublesHashAlike) {
  // 0.0 and -0.0 compare equal, so they must hash equal too.
  EXPECT_EQ((RectDump{-0.0, 0, 0, 0}), (RectDump{0.0, 0, 0, 0}));
  // The two zeros differ in their sign bit, so hashing the raw bytes would separate values that
  // compare equal and break lookups in hashed containers.
  EXPECT_EQ(hashOf(RectDump{-0.0, 0, 0, 0}), hashOf(RectDump{0.0, 0, 0, 0}));
  // The same rule has to hold for a coordinate stored inside a union case.
  EXPECT_EQ(hashOf(AutomationInput::click(-0.0, 1)), hashOf(AutomationInput::click(0.0, 1)));
}

TEST(WireUnions, CaseAndPayloadBothDistinguish) {
  // Entries must be pairwise different. The swapped pairs, click(1, 2) with click(2, 1) and
  // chord(49, 3) with chord(3, 49), catch a comparison or hash that ignores which number is which.
  const std::vector<AutomationInput> inputs = {
      AutomationInput::trigger(),   AutomationInput::escape(),      AutomationInput::backspace(),
      AutomationInput::letters(""), AutomationInput::letters("sa"), AutomationInput::click(1, 2),
      AutomationInput::click(2, 1), AutomationInput::chord(49, 3),  AutomationInput::chord(3, 49),
  };
  // Running over both orders also checks that equality is symmetric, and the diagonal checks that
  // a value equals itself: 9 inputs give 81 comparisons.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (std::size_t j = 0; j < inputs.size(); ++j) {
      SCOPED_TRACE(testing::Message() << i << " vs " << j);
      EXPECT_EQ(inputs[i] == inputs[j], i == j);
      if (i != j) {
        EXPECT_NE(hashOf(inputs[i]), hashOf(inputs[j]));
      }
    }
  }
  // The press entries cover an empty list, one input, and the same two inputs in both orders, so
  // length and order must both count. The configure entries share the key 49 and differ in the
  // modifiers.
  const std::vector<AutomationCommand> commands = {
      AutomationCommand::status(),
      AutomationCommand::openWindow(),
      AutomationCommand::press({}),
      AutomationCommand::press({AutomationInput::escape()}),
      AutomationCommand::press({AutomationInput::escape(), AutomationInput::trigger()}),
      AutomationCommand::press({AutomationInput::trigger(), AutomationInput::escape()}),
      AutomationCommand::configure(49, 3),
      AutomationCommand::configure(49, 1),
  };
  for (std::size_t i = 0; i < commands.size(); ++i) {
    for (std::size_t j = 0; j < commands.size(); ++j) {
      SCOPED_TRACE(testing::Message() << i << " vs " << j);
      EXPECT_EQ(commands[i] == commands[j], i == j);
      if (i != j) {
        EXPECT_NE(hashOf(commands[i]), hashOf(commands[j]));
      }
    }
  }
}

TEST(WireRecords, ChordsConvertToAndFromHotKeys) {
  // Command and option together become the number 5 in the plain form, as the next check shows.
  const HotKey chord{40, Modifiers::of({Modifiers::command(), Modifiers::option()})};
  EXPECT_EQ(TriggerDump::from(chord), (TriggerDump{40, 5}));
  EXPECT_EQ(TriggerDump::from(chord).hotKey(), chord);
  EXPECT_EQ(AutomationCommand::configure(chord), AutomationCommand::configure(40, 5));
  // std::get throws when the union holds another case, so this line checks the chosen case as well
  // as its payload.
  EXPECT_EQ(std::get<AutomationCommand::Configure>(AutomationCommand::configure(chord).value).trigger(),
            chord);
  EXPECT_EQ(std::get<AutomationInput::Chord>(AutomationInput::chord(chord).value).hotKey(), chord);
  // The negative x shows that the sign survives the conversion both ways.
  const GlobalRect frame{-5, 10, 20, 30};
  EXPECT_EQ(RectDump::from(frame).globalRect(), frame);
}

}  // namespace
}  // namespace glintkey
