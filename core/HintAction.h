#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Records.h"

namespace glintkey {

/// What is done to the element whose label is typed.
enum class HintAction : uint8_t {
  /// The accessibility press, else a left click: what a label always did.
  press,
  rightClick,
  doubleClick,
  middleClick,
  /// The pointer moved to the element's centre and left there.
  hover,
  /// The first label picks where the drag starts, the second where it drops.
  drag,
  /// The element's name or text on the clipboard.
  copy,
  controlClick,
  shiftClick,
  /// The label picks a scrollable area; the scroll keys then move it.
  scroll,
};

/// The name used on the command line and the automation wire: "click",
/// "right", "double", "middle", "hover", "drag", "copy", "ctrl-click",
/// "shift-click", "scroll".
std::string_view actionName(HintAction action);
/// The action of one of those names; none for any other text.
std::optional<HintAction> actionNamed(std::string_view name);
/// How the notice pill names it: "Click", "Right click", ...
std::string_view actionTitle(HintAction action);

/// The session action Tab steps to: click, right click, double click, middle
/// click, hover, drag, copy, scroll, then click again. The modifier clicks, which
/// only the command line and a held modifier choose, step back to click.
HintAction nextSessionAction(HintAction action);

/// The action of a label completed with `held` down on its last letter:
/// Control gives Ctrl+click, else Alt (option) a double click, else Shift a
/// right click; nothing held gives the session's action.
HintAction actionForHeld(Modifiers held, HintAction sessionAction);

/// The modifiers that choose an action when held on a label's last letter.
inline constexpr Modifiers kActionModifiers = Modifiers{static_cast<uint8_t>(
    Modifiers::shift().rawValue | Modifiers::option().rawValue | Modifiers::control().rawValue)};

/// What a session does with each label it is given: its action and whether
/// labels come back after each one.
struct SessionMode {
  HintAction action = HintAction::press;
  /// After each action the screen is scanned again and new labels show,
  /// until the session is closed.
  bool repeat = false;
  /// Words to search for as soon as the labels are up, taken as if typed
  /// after `/` and followed by Return.
  std::optional<std::string> search{};
  bool operator==(const SessionMode&) const = default;
};

}  // namespace glintkey
