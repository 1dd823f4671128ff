#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>

#include "core/ClickPolicy.h"
#include "core/ElementReader.h"
#include "core/Geometry.h"
#include "core/Hashing.h"
#include "core/Records.h"

namespace glintkey {

/// How to act on one chosen target.
struct ActionPlan {
  /// What to do once the window (if any) is raised. Both cases carry the
  /// global point a mouse click lands on.
  struct Act {
    /// Perform the accessibility press; `fallback` is clicked if it fails.
    struct Press {
      GlobalPoint fallback;
      bool operator==(const Press&) const = default;
    };
    /// Post a synthesized click at `point`.
    struct Click {
      GlobalPoint point;
      bool operator==(const Click&) const = default;
    };
    using Value = std::variant<Press, Click>;

    Value value = Click{};

    static Act press(GlobalPoint fallback) { return {Press{fallback}}; }
    static Act click(GlobalPoint point) { return {Click{point}}; }

    bool isPress() const { return std::holds_alternative<Press>(value); }
    /// Where a click lands: the click point, or the press's fallback.
    GlobalPoint clickPoint() const {
      if (const auto* p = std::get_if<Press>(&value)) return p->fallback;
      return std::get<Click>(value).point;
    }
    bool operator==(const Act&) const = default;
  };

  bool raiseWindow = false;
  Act act;

  /// Windows are raised, other surfaces never. Web content, popups and the
  /// `alwaysClick` policy are always clicked; otherwise an advertised
  /// "AXPress" is pressed with `hitPoint` as the fallback click.
  static ActionPlan make(ClickPolicy policy, const Surface& surface, GlobalPoint hitPoint,
                         const std::unordered_set<std::string>& advertisedActions, ElementContent content);

  /// True when a press answered with `axError` counts as done: success, or a
  /// reply that timed out (the press was most likely delivered; clicking as
  /// well could act twice). Every other code calls for the fallback click.
  static bool pressIsDone(int32_t axError);

  bool operator==(const ActionPlan&) const = default;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::ActionPlan::Act> {
  std::size_t operator()(const glintkey::ActionPlan::Act& a) const {
    return glintkey::hashAll(a.value.index(), a.clickPoint());
  }
};
template <>
struct std::hash<glintkey::ActionPlan> {
  std::size_t operator()(const glintkey::ActionPlan& p) const {
    return glintkey::hashAll(p.raiseWindow, p.act);
  }
};
