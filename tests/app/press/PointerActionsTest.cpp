/*
 * Checks the pointer actions beyond a plain press: other buttons, modifier clicks, double click,
 * hover, drag and copy. Each test sends a HintAction through performPointerAction by way of act,
 * then compares the button events, moves and warps kept by FakePointer and the calls kept by
 * FakeAccessibility. Clicks raise the window and return the pointer, hover and drag leave it where
 * they ended, and copy touches neither window nor pointer. The application must still answer
 * before any of this happens.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/press/PointerActions.h"
#include "tests/support/FakeAccessibility.h"
#include "tests/support/FakePointer.h"

namespace glintkey {
namespace {

using testing::FakeAccessibility;
using Button = FakePointer::Button;

const AXElement kApp{":1.5", "/app"};
const AXElement kElement{":1.5", "/element"};
const AXElement kWindow{":1.5", "/window"};
const GlobalPoint kHit{120, 240};
// On the same height as kHit and 180 to its right, so a drag in three steps moves by 60 each time.
const GlobalPoint kDrop{300, 240};
const GlobalPoint kUserPointer{5, 6};

class PointerActionsTest : public ::testing::Test {
 protected:
  // Also called again by the table tests. It sets up nodes and the pointer's position but does not
  // clear what was recorded so far.
  void SetUp() override {
    ax.node(kApp);
    ax.node(kWindow);
    ax.node(kElement);
    pointer.position = kUserPointer;
  }

  // Passes a zero frontmost wait, so no polling comes between raising and acting, and a drag pace
  // of three steps. Only a drag needs the drop point.
  PerformReport act(HintAction action, std::optional<GlobalPoint> drop = std::nullopt) {
    const ActionSlot slot{
        .element = kElement, .window = kWindow, .surface = Surface::window(WindowID(9)), .hitPoint = kHit};
    const ActionClock clock{.now = [this] { return now; },
                            .sleep = [this](std::chrono::nanoseconds d) { now += d; }};
    return performPointerAction(PID(77), kApp, slot, ActingLane::otherProcess, ActionRequest{action, drop},
                                ActionOptions{.frontmostWait = std::chrono::nanoseconds::zero()}, ax, pointer,
                                clock, DragPace{.steps = 3});
  }
  bool raised() const {
    return std::ranges::count(ax.calls, FakeAccessibility::Call{"performAction", kWindow, "AXRaise"}) > 0;
  }

  FakeAccessibility ax;
  FakePointer pointer;
  std::chrono::steady_clock::time_point now{};
};

TEST_F(PointerActionsTest, ClicksRaiseFirstAndPutThePointerBack) {
  struct Case {
    std::string_view name;
    HintAction action;
    std::vector<Button> buttons;
  };
  const Modifiers none{};
  // One click as the pointer sees it: down, then up, both at the hit point and with the same
  // modifiers, so a modifier must not be let go between the two.
  const auto pair = [&](MouseButton b, Modifiers m) {
    return std::vector<Button>{{b, true, kHit, m}, {b, false, kHit, m}};
  };
  std::vector<Button> twice = pair(MouseButton::left, none);
  twice.insert(twice.end(), twice.begin(), twice.end());
  const Case cases[] = {
      {"right click", HintAction::rightClick, pair(MouseButton::right, none)},
      {"middle click", HintAction::middleClick, pair(MouseButton::middle, none)},
      {"double click", HintAction::doubleClick, twice},
      {"ctrl+click", HintAction::controlClick, pair(MouseButton::left, Modifiers::control())},
      {"shift+click", HintAction::shiftClick, pair(MouseButton::left, Modifiers::shift())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Without this, raised() would still see the raise of the case before, and the buttons and
    // warps of all cases would add up.
    ax.calls.clear();
    pointer.buttons.clear();
    pointer.warps.clear();
    const PerformReport report = act(c.action);
    EXPECT_TRUE(raised());
    EXPECT_EQ(pointer.buttons, c.buttons);
    EXPECT_EQ(pointer.warps, std::vector<GlobalPoint>{kUserPointer});
    EXPECT_EQ(report.act, PerformReport::Act::pointed(c.action));
    EXPECT_EQ(report.pid, PID(77));
  }
}

TEST_F(PointerActionsTest, HoverLeavesThePointerOnTheElement) {
  act(HintAction::hover);
  EXPECT_TRUE(raised());
  EXPECT_EQ(pointer.moves, std::vector<GlobalPoint>{kHit});
  EXPECT_TRUE(pointer.buttons.empty());
  // No warp back: a pointer put back would end the hover at once.
  EXPECT_TRUE(pointer.warps.empty());
  EXPECT_EQ(pointer.position, kHit);
}

TEST_F(PointerActionsTest, DragHoldsTheButtonWhileMovingInStepsToTheDrop) {
  act(HintAction::drag, kDrop);
  EXPECT_EQ(pointer.buttons, (std::vector<Button>{{MouseButton::left, true, kHit, {}},
                                                  {MouseButton::left, false, kDrop, {}}}));
  // The first move goes to the start of the drag. The others divide the way evenly: 120 + 60 =
  // 180, then 240, and the last step lands exactly on the drop at 300, where the button is
  // released.
  EXPECT_EQ(pointer.moves, (std::vector<GlobalPoint>{kHit, {180, 240}, {240, 240}, kDrop}));
  EXPECT_TRUE(pointer.warps.empty());
}

TEST_F(PointerActionsTest, WhatCannotBeSentOrHasNoApplicationLeftIsNotReportedAsDone) {
  // A pointer that cannot give the events (no such button, no keyboard for
  // the modifiers): the report says nothing was sent.
  for (const HintAction action : {HintAction::rightClick, HintAction::controlClick, HintAction::hover,
                                   HintAction::drag}) {
    SCOPED_TRACE(std::string(actionName(action)));
    pointer = {};
    // The report must name the action as not sent, so that a caller cannot take it for one that
    // worked.
    pointer.canPost = false;
    EXPECT_EQ(act(action, kDrop).act, PerformReport::Act::notSent(action));
  }
  // The application left after the labels came up: nothing is raised or
  // sent, since the spot is someone else's now.
  ax = {};
  pointer = {};
  // Copy is included because it too asks the application first, although it would send no event.
  // Nothing is reset between the turns, so the checks after the loop cover all three actions.
  for (const HintAction action : {HintAction::rightClick, HintAction::hover, HintAction::copy}) {
    SCOPED_TRACE(std::string(actionName(action)));
    EXPECT_EQ(act(action).act, PerformReport::Act::applicationGone());
  }
  EXPECT_TRUE(pointer.buttons.empty());
  EXPECT_TRUE(pointer.moves.empty());
  EXPECT_FALSE(raised());
}

// The element's value is taken if it reads as text that is not empty, otherwise its title. With
// neither, the report still says copied, with an empty string.
TEST_F(PointerActionsTest, CopyTakesTheTextElseTheNameAndMovesNothing) {
  struct Case {
    std::string_view name;
    std::optional<std::string> text;
    std::optional<std::string> title;
    std::string copied;
  };
  const Case cases[] = {
      {"the text wins", "typed words", "Entry", "typed words"},
      {"an empty text gives the name", "", "Save", "Save"},
      {"no text gives the name", std::nullopt, "Save", "Save"},
      {"neither gives nothing", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Text and title are refused with different errors, so the fallback is checked not to hang on
    // one particular error.
    ax.set(kElement, AXAttribute::value,
           c.text ? AXResult<AXValue>(AXValue{*c.text})
                  : AXResult<AXValue>(fail(AXError::attributeUnsupported)));
    ax.set(kElement, AXAttribute::title,
           c.title ? AXResult<AXValue>(AXValue{*c.title}) : AXResult<AXValue>(fail(AXError::noValue)));
    const PerformReport report = act(HintAction::copy);
    EXPECT_EQ(report.copied, c.copied);
    EXPECT_EQ(report.act, PerformReport::Act::copied());
    EXPECT_FALSE(raised());
    EXPECT_TRUE(pointer.buttons.empty());
    EXPECT_TRUE(pointer.moves.empty());
  }
}

}  // namespace
}  // namespace glintkey
