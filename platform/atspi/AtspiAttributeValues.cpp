/*
 * Attribute names become kinds, and kinds become flags for the calls a read must make. Once
 * replies are in, the take functions store them in the element's AtspiGathered, and composeValue
 * builds one value per attribute from that store. A value missing there turns into an error with
 * the code stored beside it, while attributes resting on other calls keep their values.
 */
#include "platform/atspi/AtspiAttributeValues.h"

#include <string>

namespace glintkey {

AtspiAttributeKind attributeKind(std::string_view name) {
  using Kind = AtspiAttributeKind;
  if (name == AXAttribute::role) return Kind::role;
  if (name == AXAttribute::position) return Kind::position;
  if (name == AXAttribute::size) return Kind::size;
  if (name == AXAttribute::enabled) return Kind::enabled;
  if (name == AXAttribute::children) return Kind::children;
  if (name == AXAttribute::windows) return Kind::windows;
  if (name == AXAttribute::visibleRows) return Kind::visibleRows;
  if (name == AXAttribute::frontmost) return Kind::frontmost;
  if (name == AXAttribute::hidden) return Kind::hidden;
  if (name == AXAttribute::menuBar || name == AXAttribute::extrasMenuBar ||
      name == AXAttribute::enhancedUserInterface || name == AXAttribute::manualAccessibility) {
    return Kind::noValue;
  }
  return Kind::unsupported;
}

// Flags are only ever set, so one AtspiNeeds can gather the kinds of a whole read: position and
// size together still ask for the extents once.
void addNeeds(AtspiNeeds& needs, AtspiAttributeKind kind) {
  switch (kind) {
    case AtspiAttributeKind::role:
      needs.role = true;
      break;
    case AtspiAttributeKind::position:
    case AtspiAttributeKind::size:
      needs.extents = true;
      break;
    case AtspiAttributeKind::enabled:
      needs.states = true;
      break;
    // Kept apart from `states` because composeValue answers without them for window-relative
    // toolkits and for the application itself.
    case AtspiAttributeKind::hidden:
      needs.hidden = true;
      break;
    case AtspiAttributeKind::children:
    case AtspiAttributeKind::windows:
      needs.children = true;
      break;
    default:
      break;
  }
}

// A null message leaves the value as it was and only records the code.
void takeRole(AtspiGathered& into, int32_t code, sd_bus_message* m) {
  into.roleCode = code;
  if (m) into.role = readUint(m);
}
void takeStates(AtspiGathered& into, int32_t code, sd_bus_message* m) {
  into.statesCode = code;
  if (m) into.states = readStates(m);
}
void takeExtents(AtspiGathered& into, int32_t code, sd_bus_message* m) {
  into.extentsCode = code;
  if (m) into.extents = readExtents(m);
}
void takeChildren(AtspiGathered& into, int32_t code, sd_bus_message* m) {
  into.childrenCode = code;
  if (m) into.children = readObjectRefs(m);
}
// The code is dropped because no attribute is composed from the parent, so there is no error to
// report.
void takeParent(AtspiGathered& into, int32_t /*code*/, sd_bus_message* m) {
  if (m) into.parent = readVariantObjectRef(m);
}
void takeParentRole(AtspiGathered& into, int32_t /*code*/, sd_bus_message* m) {
  if (m) into.parentRole = readUint(m).value_or(AtspiRole::invalid);
}

namespace {

// A code of 0 without a value can mean that the call succeeded but its reply could not be read;
// passing 0 on would label an error as success.
AXValue errorValue(int32_t code) { return AXValue{AXErrorValue{code == 0 ? AXError::failure : code}}; }

}  // namespace

std::optional<AXValue> composeValue(AtspiAttributeKind kind, const AtspiGathered& g,
                                    const AtspiValueContext& context) {
  const double scale = context.scale;
  switch (kind) {
    case AtspiAttributeKind::role: {
      if (!g.role) return errorValue(g.roleCode);
      // States that never came count as an empty set, so the role is still named when that
      // follow-up call failed.
      const AtspiRoleContext roleContext{.parentRole = g.parentRole,
                                         .states = g.states.value_or(AtspiStates{})};
      return AXValue{std::string(axRoleString(*g.role, roleContext))};
    }
    case AtspiAttributeKind::position:
      if (!g.extents) return errorValue(g.extentsCode);
      // At scale 1.5, an x of 100 becomes 150.
      return AXValue{AXPoint{g.extents->x * scale, g.extents->y * scale}};
    case AtspiAttributeKind::size:
      if (!g.extents) return errorValue(g.extentsCode);
      return AXValue{AXSize{g.extents->width * scale, g.extents->height * scale}};
    case AtspiAttributeKind::enabled:
      if (!g.states) return errorValue(g.statesCode);
      return AXValue{isEnabled(context.toolkit, *g.states)};
    case AtspiAttributeKind::hidden:
      // Decided before the states are looked at, so missing states are no error here.
      if (context.toolkit.windowRelative || context.isApplication) return AXValue{false};
      if (!g.states) return errorValue(g.statesCode);
      return AXValue{!isShown(context.toolkit, *g.states, false)};
    case AtspiAttributeKind::children:
    case AtspiAttributeKind::windows:
      if (!g.children) return errorValue(g.childrenCode);
      return AXValue{*g.children};
    case AtspiAttributeKind::noValue:
      return errorValue(AXError::noValue);
    case AtspiAttributeKind::unsupported:
      return errorValue(AXError::attributeUnsupported);
    case AtspiAttributeKind::visibleRows:
    case AtspiAttributeKind::frontmost:
      break;
  }
  return std::nullopt;
}

}  // namespace glintkey
