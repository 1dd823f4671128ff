#include "core/ActionPlan.h"

#include "core/AXErrorCode.h"

namespace glintkey {

namespace {
constexpr const char* kPressAction = "AXPress";
}

ActionPlan ActionPlan::make(ClickPolicy policy, const Surface& surface, GlobalPoint hitPoint,
                            const std::unordered_set<std::string>& advertisedActions,
                            ElementContent content) {
  ActionPlan plan{.raiseWindow = surface.isWindow(), .act = Act::click(hitPoint)};
  // An open popup is clicked where it shows: pressing its items through the
  // accessibility interface leaves some toolkits' menus and lists open, or
  // does nothing at all.
  if (policy == ClickPolicy::alwaysClick || content == ElementContent::web || surface.isPopup()) return plan;
  if (advertisedActions.contains(kPressAction)) plan.act = Act::press(hitPoint);
  return plan;
}

bool ActionPlan::pressIsDone(int32_t axError) {
  return axError == AXErrorCode::success || axError == AXErrorCode::cannotComplete;
}

}  // namespace glintkey
