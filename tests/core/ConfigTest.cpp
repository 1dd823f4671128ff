/*
 * Checks the configuration defaults, the reading of a stored trigger chord, and the choice between
 * pressing and clicking a target. The settings tests follow a chord from optional 64-bit numbers
 * through validation into UserSettings and back again; invalid input ends at the standard trigger.
 * The action tests feed policy, surface, advertised actions and content into ActionPlan::make and
 * compare the whole plan. Tables of named cases drive the larger tests, and each test builds its
 * own values, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/AXErrorCode.h"
#include "core/ActionPlan.h"
#include "core/HintConfig.h"
#include "core/Keys.h"
#include "core/StoredSettings.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;

// Serves both as the expected default and as the fallback in the stored-settings cases, so
// changing the standard chord affects both groups.
const HotKey kStandardTrigger = HotKey::commandShiftSpace();

TEST(HintConfigTest, StandardValues) {
  const HintConfig& config = HintConfig::standard();
  EXPECT_EQ(config.trigger, (HotKey{49, Modifiers::of({Modifiers::command(), Modifiers::shift()})}));
  EXPECT_EQ(config.alphabet, Alphabet::standard());
  EXPECT_EQ(config.scanBudget, 300ms);
  EXPECT_EQ(config.axMessagingTimeout, 150ms);
  EXPECT_EQ(config.extrasMessagingTimeout, 50ms);
  EXPECT_EQ(config.clickPolicy, ClickPolicy::pressWhenAdvertised);
  EXPECT_EQ(config.frontmostWait, 150ms);
  EXPECT_EQ(config.roles.rules, RoleTable::standard().rules);
  EXPECT_EQ(config.roles.fallback, RoleTable::standard().fallback);
  EXPECT_EQ(config.maxNodesPerApp, 6000);
  // Comparing addresses proves that repeated calls return the same object, which equal values
  // alone would not show.
  EXPECT_EQ(&config, &HintConfig::standard()) << "built once and shared";

  EXPECT_EQ(config.settings(), UserSettings{kStandardTrigger});
  EXPECT_EQ(UserSettings::standard(), UserSettings{kStandardTrigger});
}

// EXPECT_EQ on floats is exact, so a conversion that lands one representable value away from the
// literal fails. For example, 150ms must become precisely the float written 0.15f.
TEST(HintConfigTest, TimeoutsInSecondsAreTheNearestFloats) {
  EXPECT_EQ(HintConfig::seconds(HintConfig::standard().axMessagingTimeout), 0.15f);
  EXPECT_EQ(HintConfig::seconds(HintConfig::standard().extrasMessagingTimeout), 0.05f);
  EXPECT_EQ(HintConfig::seconds(HintConfig::standard().scanBudget), 0.3f);
}

TEST(HintConfigTest, ApplyingReplacesOnlyTheTrigger) {
  // Fields other than the trigger get values that differ from the standard ones. If applying()
  // started from standard() instead of from its own object, 17 nodes would come back as 6000 and
  // the test would notice.
  HintConfig base = HintConfig::standard();
  base.alphabet = *Alphabet::make("qwerty");
  base.scanBudget = 1s;
  base.axMessagingTimeout = 2s;
  base.extrasMessagingTimeout = 3s;
  base.frontmostWait = 4s;
  base.clickPolicy = ClickPolicy::alwaysClick;
  base.roles = RoleTable{.rules = {}, .fallback = RoleRule::skip()};
  base.maxNodesPerApp = 17;
  // Key code 0 is a real key, so this chord also shows that zero is not taken to mean "no
  // trigger".
  const HotKey chord{0, Modifiers::of({Modifiers::command(), Modifiers::control()})};

  const HintConfig applied = base.applying(UserSettings{chord});
  EXPECT_EQ(applied.trigger, chord);
  EXPECT_EQ(applied.settings(), UserSettings{chord});
  EXPECT_EQ(applied.alphabet, base.alphabet);
  EXPECT_EQ(applied.scanBudget, base.scanBudget);
  EXPECT_EQ(applied.axMessagingTimeout, base.axMessagingTimeout);
  EXPECT_EQ(applied.extrasMessagingTimeout, base.extrasMessagingTimeout);
  EXPECT_EQ(applied.frontmostWait, base.frontmostWait);
  EXPECT_EQ(applied.clickPolicy, base.clickPolicy);
  EXPECT_TRUE(applied.roles.rules.empty());
  EXPECT_EQ(applied.roles.fallback, RoleRule::skip());
  EXPECT_EQ(applied.maxNodesPerApp, base.maxNodesPerApp);
  EXPECT_EQ(base.trigger, kStandardTrigger) << "the original is unchanged";
}

// A stored chord is accepted as a pair or not at all: a missing or invalid half discards the other
// half too, and the result is the standard trigger.
TEST(StoredSettingsTest, OnlyAValidStoredChordIsTrusted) {
  struct Case {
    std::string_view name;
    std::optional<int64_t> keyCode;
    std::optional<int64_t> modifiers;
    HotKey expected;
  };
  // Range checks have to happen on the 64-bit values, before narrowing. 65536 + 11 cut to 16 bits
  // is 11, and 256 + 9 cut to 8 bits is 9; both would then look like valid input. The limits
  // themselves, 127 and 15, are accepted, while 128 and 16 are not.
  const Case cases[] = {
      {"command+shift+space", 49, 3, kStandardTrigger},
      {"A with command and control", 0, 9, HotKey{0, Modifiers{9}}},
      {"highest code, all modifiers", 127, 15, HotKey{127, Modifiers{15}}},
      {"option alone is enough", 11, 4, HotKey{11, Modifiers::option()}},
      {"nothing stored", std::nullopt, std::nullopt, kStandardTrigger},
      {"code without modifiers", 0, std::nullopt, kStandardTrigger},
      {"modifiers without code", std::nullopt, 9, kStandardTrigger},
      {"shift only needs a modifier", 49, 2, kStandardTrigger},
      {"escape is reserved", 53, 1, kStandardTrigger},
      {"delete is reserved", 51, 9, kStandardTrigger},
      {"code above 127", 128, 1, kStandardTrigger},
      {"negative code", -1, 1, kStandardTrigger},
      {"code that wraps to a valid one", 65536 + 11, 1, kStandardTrigger},
      {"modifiers above 15", 11, 16, kStandardTrigger},
      {"negative modifiers", 11, -8, kStandardTrigger},
      {"modifiers that wrap to valid ones", 11, 256 + 9, kStandardTrigger},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StoredSettings stored{.triggerKeyCode = c.keyCode, .triggerModifiers = c.modifiers};
    EXPECT_EQ(UserSettings::fromStored(stored).trigger, c.expected);
  }
}

TEST(StoredSettingsTest, StoredFormRoundTripsEveryValidTrigger) {
  EXPECT_EQ(UserSettings::standard().stored(), (StoredSettings{.triggerKeyCode = 49, .triggerModifiers = 3}));
  // Walks all 128 key codes with all 16 modifier sets, 2048 pairs, and lets validated() decide
  // which are legal. A rule added there is therefore followed here without editing the loop.
  for (uint16_t code = 0; code <= 127; ++code) {
    for (uint8_t bits = 0; bits <= 15; ++bits) {
      const auto chord = HotKey::validated(code, Modifiers{bits});
      if (!chord) continue;
      const UserSettings settings{chord.value()};
      // The modifier bits are widened to int because a uint8_t would be streamed as a character,
      // not as a number.
      ASSERT_EQ(UserSettings::fromStored(settings.stored()), settings) << code << " " << int{bits};
    }
  }
}

// Zero is a valid key code, so "not stored" must stay distinct from a stored zero in comparison
// and, for this pair, in the hash as well.
TEST(StoredSettingsTest, EqualityAndHashSeeAbsence) {
  const StoredSettings absent{};
  const StoredSettings zero{.triggerKeyCode = 0, .triggerModifiers = 0};
  EXPECT_NE(absent, zero);
  EXPECT_NE(std::hash<StoredSettings>{}(absent), std::hash<StoredSettings>{}(zero));
}

// Raising and acting are decided separately. Only the window surface is raised. A press needs the
// pressWhenAdvertised policy, native content, an exact "AXPress" among the actions and a surface
// that is not a popup; otherwise the plan is a click at the hit point.
TEST(ActionPlanTest, ChoosesRaiseAndAct) {
  const GlobalPoint hit{120.5, 40};
  const std::unordered_set<std::string> pressable = {"AXShowMenu", "AXPress"};
  const ActionPlan::Act press = ActionPlan::Act::press(hit);
  const ActionPlan::Act click = ActionPlan::Act::click(hit);
  struct Case {
    std::string_view name;
    ClickPolicy policy;
    Surface surface;
    std::unordered_set<std::string> actions;
    ElementContent content;
    ActionPlan expected;
  };
  const Surface window = Surface::window(WindowID(7));
  // Each expected plan reads as {raise, act}. Most rows change one input from the first row, so a
  // failing row points to the condition that broke; the popup row, for instance, keeps native
  // pressable content and still expects {false, click}.
  const Case cases[] = {
      {"window, native, pressable",
       ClickPolicy::pressWhenAdvertised,
       window,
       pressable,
       ElementContent::native,
       {true, press}},
      {"status item is never raised",
       ClickPolicy::pressWhenAdvertised,
       Surface::statusItem(),
       pressable,
       ElementContent::native,
       {false, press}},
      {"menu bar is never raised",
       ClickPolicy::pressWhenAdvertised,
       Surface::menuBar(),
       pressable,
       ElementContent::native,
       {false, press}},
      {"dock is never raised",
       ClickPolicy::pressWhenAdvertised,
       Surface::dock(),
       {},
       ElementContent::native,
       {false, click}},
      {"web content is clicked",
       ClickPolicy::pressWhenAdvertised,
       window,
       pressable,
       ElementContent::web,
       {true, click}},
      {"no actions", ClickPolicy::pressWhenAdvertised, window, {}, ElementContent::native, {true, click}},
      {"action names are exact",
       ClickPolicy::pressWhenAdvertised,
       window,
       {"axpress", "AXPress "},
       ElementContent::native,
       {true, click}},
      {"an open popup's item is clicked and nothing raised",
       ClickPolicy::pressWhenAdvertised,
       Surface::popup(WindowID(9)),
       pressable,
       ElementContent::native,
       {false, click}},
      {"always click", ClickPolicy::alwaysClick, window, pressable, ElementContent::native, {true, click}},
      {"always click off a window",
       ClickPolicy::alwaysClick,
       Surface::menuBar(),
       pressable,
       ElementContent::native,
       {false, click}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ActionPlan::make(c.policy, c.surface, hit, c.actions, c.content), c.expected);
  }
}

// The kind of act takes part in equality and hashing, while clickPoint() gives the same point for
// either kind.
TEST(ActionPlanTest, PressAndClickDifferEvenAtTheSamePoint) {
  const GlobalPoint p{1, 2};
  EXPECT_NE(ActionPlan::Act::press(p), ActionPlan::Act::click(p));
  EXPECT_NE(std::hash<ActionPlan::Act>{}(ActionPlan::Act::press(p)),
            std::hash<ActionPlan::Act>{}(ActionPlan::Act::click(p)));
  EXPECT_EQ(ActionPlan::Act::press(p).clickPoint(), ActionPlan::Act::click(p).clickPoint());
}

TEST(ActionPlanTest, PressIsDoneOnSuccessOrTimeout) {
  struct Case {
    int32_t axError;
    bool done;
  };
  // cannotComplete is the code the accessibility API returns when messaging times out, and it
  // counts as done. The other failures do not, nor does the positive value 1, so testing for
  // "negative means failed" would be wrong.
  const Case cases[] = {
      {AXErrorCode::success, true},
      {AXErrorCode::cannotComplete, true},
      {AXErrorCode::attributeUnsupported, false},
      {AXErrorCode::actionUnsupported, false},
      {-25200, false},
      {-25202, false},
      {-25203, false},
      {1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axError);
    EXPECT_EQ(ActionPlan::pressIsDone(c.axError), c.done);
  }
}

}  // namespace
}  // namespace glintkey
