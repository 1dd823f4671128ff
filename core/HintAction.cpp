/*
 * Translates hint actions to and from their wire names, gives their display titles, and chooses
 * which action applies. One table serves both directions, so a name given out for a listed action
 * is accepted back as that action. The choosing functions keep no state: one steps through the
 * session's actions in a ring, the other lets a held modifier override the session's action.
 */
#include "core/HintAction.h"

#include <array>
#include <utility>

namespace glintkey {
namespace {

struct Named {
  HintAction action;
  std::string_view name;
  std::string_view title;
};

constexpr std::array<Named, 10> kNames = {{
    {HintAction::press, "click", "Click"},
    {HintAction::rightClick, "right", "Right click"},
    {HintAction::doubleClick, "double", "Double click"},
    {HintAction::middleClick, "middle", "Middle click"},
    {HintAction::hover, "hover", "Hover"},
    {HintAction::drag, "drag", "Drag"},
    {HintAction::copy, "copy", "Copy"},
    {HintAction::controlClick, "ctrl-click", "Ctrl+click"},
    {HintAction::shiftClick, "shift-click", "Shift+click"},
    {HintAction::scroll, "scroll", "Scroll"},
}};

// An action missing from the table falls back to the first row, so press has to stay first.
const Named& entry(HintAction action) {
  for (const Named& named : kNames) {
    if (named.action == action) return named;
  }
  return kNames[0];
}

}  // namespace

std::string_view actionName(HintAction action) { return entry(action).name; }
std::string_view actionTitle(HintAction action) { return entry(action).title; }

std::optional<HintAction> actionNamed(std::string_view name) {
  for (const Named& named : kNames) {
    if (named.name == name) return named.action;
  }
  return std::nullopt;
}

HintAction nextSessionAction(HintAction action) {
  switch (action) {
    case HintAction::press:
      return HintAction::rightClick;
    case HintAction::rightClick:
      return HintAction::doubleClick;
    case HintAction::doubleClick:
      return HintAction::middleClick;
    case HintAction::middleClick:
      return HintAction::hover;
    case HintAction::hover:
      return HintAction::drag;
    case HintAction::drag:
      return HintAction::copy;
    case HintAction::copy:
      return HintAction::scroll;
    // No case returns the two modifier clicks, so they lie outside the ring and stepping from
    // either rejoins it at press.
    case HintAction::scroll:
    case HintAction::controlClick:
    case HintAction::shiftClick:
      return HintAction::press;
  }
  return HintAction::press;
}

// The order of the tests is the priority: Control and Shift held together give controlClick, not
// rightClick.
HintAction actionForHeld(Modifiers held, HintAction sessionAction) {
  if (held.contains(Modifiers::control())) return HintAction::controlClick;
  if (held.contains(Modifiers::option())) return HintAction::doubleClick;
  if (held.contains(Modifiers::shift())) return HintAction::rightClick;
  return sessionAction;
}

}  // namespace glintkey
