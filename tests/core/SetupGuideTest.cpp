/*
 * Exercises SetupGuide as a plain state machine: it is built from two facts and a completion flag,
 * send() takes one event, updates the guide and returns the effects for the caller to carry out.
 * Because effects come back as a list, the tests compare values and need no mocks. The queries are
 * checked on fresh guides, while the event tests keep one guide across several sends, so there the
 * order of the calls is part of what is tested.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/SetupGuide.h"

namespace glintkey {
namespace {

using Effects = std::vector<SetupEffect>;

// Each row builds its own guide, so rows are independent. current() is the first step not done,
// with access ahead of shortcut, and returnAction() follows from it.
TEST(SetupGuide, QueriesFollowTheFacts) {
  struct Case {
    std::string_view name;
    SetupFacts facts;
    // Completion is passed in, not derived: both facts can hold while it is false, which is when
    // returnAction() is finish.
    bool isComplete;
    std::optional<SetupStep> current;
    std::optional<SetupAction> returnAction;
    bool opensAtLaunch;
  };
  // The last column is true when the guide is not complete or the permission is missing. A
  // complete guide with a broken shortcut therefore stays closed, while a complete one without the
  // permission opens.
  const Case cases[] = {
      {"nothing done",
       {.trusted = false, .shortcutWorks = false},
       false,
       SetupStep::access,
       SetupAction::openSystemSettings,
       true},
      {"access comes first even when only the shortcut works",
       {.trusted = false, .shortcutWorks = true},
       false,
       SetupStep::access,
       SetupAction::openSystemSettings,
       true},
      {"complete but permission lost opens again",
       {.trusted = false, .shortcutWorks = true},
       true,
       SetupStep::access,
       SetupAction::openSystemSettings,
       true},
      {"trusted, shortcut broken",
       {.trusted = true, .shortcutWorks = false},
       false,
       SetupStep::shortcut,
       SetupAction::recordShortcut,
       true},
      {"trusted, complete, shortcut broken stays closed",
       {.trusted = true, .shortcutWorks = false},
       true,
       SetupStep::shortcut,
       SetupAction::recordShortcut,
       false},
      {"both done, not yet finished",
       {.trusted = true, .shortcutWorks = true},
       false,
       std::nullopt,
       SetupAction::finish,
       true},
      {"both done and finished",
       {.trusted = true, .shortcutWorks = true},
       true,
       std::nullopt,
       std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SetupGuide guide(c.facts, c.isComplete);
    EXPECT_EQ(guide.isDone(SetupStep::access), c.facts.trusted);
    EXPECT_EQ(guide.isDone(SetupStep::shortcut), c.facts.shortcutWorks);
    EXPECT_EQ(guide.current(), c.current);
    EXPECT_EQ(guide.returnAction(), c.returnAction);
    EXPECT_EQ(guide.opensAtLaunch(), c.opensAtLaunch);
    // A new guide has not asked yet, whatever its facts; only an event sets this flag.
    EXPECT_FALSE(guide.accessAsked);
  }
}

// The same order decides current(): with both facts false, the first query row expects access.
TEST(SetupGuide, StepsInWindowOrder) {
  EXPECT_EQ(SetupStep::allCases(), (std::array{SetupStep::access, SetupStep::shortcut}));
}

// persistComplete is returned only when isComplete goes from false to true, so a repeated
// dismissal does not make the caller store it again.
TEST(SetupGuide, DismissingCompletesOnce) {
  SetupGuide guide({.trusted = true, .shortcutWorks = true}, false);
  EXPECT_EQ(guide.send(SetupEvent::dismissed()), Effects{SetupEffect::persistComplete});
  EXPECT_TRUE(guide.isComplete);
  // With these facts and no completion the action would be finish, so completion alone turns it
  // into nothing.
  EXPECT_EQ(guide.returnAction(), std::nullopt);
  EXPECT_FALSE(guide.opensAtLaunch());
  EXPECT_EQ(guide.send(SetupEvent::dismissed()), Effects{});
  EXPECT_TRUE(guide.isComplete);
}

// Dismissing completes the guide without looking at the facts.
TEST(SetupGuide, DismissingCompletesWithStepsStillOpen) {
  SetupGuide guide({.trusted = false, .shortcutWorks = false}, false);
  EXPECT_EQ(guide.send(SetupEvent::dismissed()), Effects{SetupEffect::persistComplete});
  EXPECT_TRUE(guide.isComplete);
  EXPECT_TRUE(guide.opensAtLaunch());  // the permission is still missing
}

// The guide starts out complete, so the dismissal at the end returns no effect and still has to
// clear accessAsked.
TEST(SetupGuide, AskingForAccessLastsUntilDismissed) {
  SetupGuide guide({}, true);
  EXPECT_EQ(guide.send(SetupEvent::askedForAccess()), Effects{});
  EXPECT_TRUE(guide.accessAsked);
  // A refresh replaces the facts but must leave the flag alone while the permission is still
  // missing.
  EXPECT_EQ(guide.send(SetupEvent::refreshed({.trusted = false, .shortcutWorks = true})), Effects{});
  EXPECT_TRUE(guide.accessAsked);
  EXPECT_EQ(guide.send(SetupEvent::dismissed()), Effects{});
  EXPECT_FALSE(guide.accessAsked);
}

// comeForward depends on the change from untrusted to trusted, not on being trusted: a second
// refresh with the same facts returns nothing, and losing the permission makes the next grant
// count again.
TEST(SetupGuide, ComesForwardOnceEachTimeThePermissionIsGranted) {
  struct Step {
    SetupFacts refreshed;
    Effects effects;
  };
  const Step steps[] = {
      {{.trusted = false, .shortcutWorks = false}, {}},
      {{.trusted = true, .shortcutWorks = false}, {SetupEffect::comeForward}},
      {{.trusted = true, .shortcutWorks = false}, {}},
      {{.trusted = true, .shortcutWorks = true}, {}},
      {{.trusted = false, .shortcutWorks = true}, {}},
      {{.trusted = true, .shortcutWorks = true}, {SetupEffect::comeForward}},
  };
  // One guide lives through all the steps, and each expected effect depends on the facts left by
  // the step before, so the rows can't be reordered.
  SetupGuide guide({}, false);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(guide.send(SetupEvent::refreshed(steps[i].refreshed)), steps[i].effects);
    EXPECT_EQ(guide.facts, steps[i].refreshed);
    // Even the refreshes that find both facts true don't complete the guide; that takes a
    // dismissal.
    EXPECT_FALSE(guide.isComplete);
  }
}

TEST(SetupGuide, ValuesCompareAndHashOverEveryField) {
  SetupGuide asked({}, false);
  asked.send(SetupEvent::askedForAccess());
  // Six values go in and five stay: the last repeats the first, and asked differs from the first
  // in accessAsked alone, so leaving that field out of the comparison would shrink the set to
  // four.
  const std::unordered_set<SetupGuide> guides{SetupGuide({}, false),
                                              SetupGuide({}, true),
                                              SetupGuide({.trusted = true}, false),
                                              SetupGuide({.shortcutWorks = true}, false),
                                              asked,
                                              SetupGuide({}, false)};
  EXPECT_EQ(guides.size(), 5u);
  // The two refreshed events differ only in the facts they carry, so the payload must take part in
  // equality.
  const std::unordered_set<SetupEvent> events{SetupEvent::refreshed({}),
                                              SetupEvent::refreshed({.trusted = true}),
                                              SetupEvent::askedForAccess(), SetupEvent::dismissed()};
  EXPECT_EQ(events.size(), 4u);
}

}  // namespace
}  // namespace glintkey
