// platform/atspi/: the attribute names a read may ask, the bus calls each needs, what the calls of one
// element's read bring back, and the values composed from that.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiReplies.h"
#include "platform/atspi/AtspiRole.h"
#include "platform/atspi/AtspiToolkit.h"

struct sd_bus_message;

namespace glintkey {

enum class AtspiAttributeKind : uint8_t {
  role,
  position,
  size,
  enabled,
  children,
  windows,
  visibleRows,
  frontmost,
  hidden,
  noValue,
  unsupported,
};

/// The kind of an attribute name. There is no global menu bar or
/// status-item bar here, and the web switches are write-only: reading
/// them finds nothing (`noValue`).
AtspiAttributeKind attributeKind(std::string_view name);

/// The bus calls one attribute read needs.
struct AtspiNeeds {
  bool role = false;
  bool states = false;
  bool extents = false;
  bool children = false;
  bool hidden = false;
  bool operator==(const AtspiNeeds&) const = default;
};

/// Adds what `kind` needs. The states and the parent's role a role may
/// depend on are asked for only once the role is known: most elements never
/// need them.
void addNeeds(AtspiNeeds& needs, AtspiAttributeKind kind);

/// What the calls of one element's read brought back. A code is the
/// outcome of the call behind the value next to it (`failure` when it was
/// not asked).
struct AtspiGathered {
  /// Non-zero when the whole read fails.
  int32_t failure = AXError::success;
  std::optional<uint32_t> role;
  int32_t roleCode = AXError::failure;
  std::optional<AtspiStates> states;
  int32_t statesCode = AXError::failure;
  std::optional<AtspiExtents> extents;
  int32_t extentsCode = AXError::failure;
  std::optional<std::vector<AXElement>> children;
  int32_t childrenCode = AXError::failure;
  std::optional<AXElement> parent;
  uint32_t parentRole = AtspiRole::invalid;
  /// The number of children, asked before they are listed where listing
  /// a long list is slow.
  std::optional<int32_t> childCount;
};

/// Each puts one reply (its code and, on success, its message) into place.
void takeRole(AtspiGathered& into, int32_t code, sd_bus_message* m);
void takeStates(AtspiGathered& into, int32_t code, sd_bus_message* m);
void takeExtents(AtspiGathered& into, int32_t code, sd_bus_message* m);
void takeChildren(AtspiGathered& into, int32_t code, sd_bus_message* m);
void takeParent(AtspiGathered& into, int32_t code, sd_bus_message* m);
void takeParentRole(AtspiGathered& into, int32_t code, sd_bus_message* m);

/// What a value is composed with besides what was gathered.
struct AtspiValueContext {
  AtspiToolkit toolkit;
  /// X pixels per unit of the application's extents.
  double scale = 1;
  /// The element is the application itself.
  bool isApplication = false;
};

/// The value of an attribute of `kind` from what was gathered: the value,
/// or an `AXErrorValue` with the code of the call behind it. None for the
/// kinds that take calls of their own (visible rows, frontmost).
std::optional<AXValue> composeValue(AtspiAttributeKind kind, const AtspiGathered& gathered,
                                    const AtspiValueContext& context);

}  // namespace glintkey
