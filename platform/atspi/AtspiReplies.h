#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "platform/Accessibility.h"
#include "platform/atspi/AtspiRole.h"

struct sd_bus_message;

namespace glintkey {

// Readers of the replies other processes send: each takes the values it
// expects at the message's read position and answers none when the reply
// holds something else. They read nothing but the message, so they can be
// tried on messages built in memory, bad ones included.

/// A role number ("u").
std::optional<uint32_t> readUint(sd_bus_message* m);
/// A state set ("au"): the first two words count, missing ones are empty.
std::optional<AtspiStates> readStates(sd_bus_message* m);

/// Extents of cells scrolled out of a view come back at this coordinate.
inline constexpr int32_t offscreenCoordinate = INT32_MIN;

/// A rectangle as the bus gives it ("(iiii)").
struct AtspiExtents {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const AtspiExtents&) const = default;
};
std::optional<AtspiExtents> readExtents(sd_bus_message* m);
/// The frame of extents; none for the coordinate toolkits give cells
/// scrolled out of a view.
std::optional<GlobalRect> frameOf(const AtspiExtents& e);

/// A list of object references ("a(so)"): children, matches, applications.
std::optional<std::vector<AXElement>> readObjectRefs(sd_bus_message* m);
/// One object reference in a variant ("v" holding "(so)"): a property.
std::optional<AXElement> readVariantObjectRef(sd_bus_message* m);
/// A string in a variant ("v" holding "s"): a property.
std::optional<std::string> readVariantString(sd_bus_message* m);
/// The names of an action list ("a(sss)").
std::optional<std::vector<std::string>> readActionNames(sd_bus_message* m);
/// The address an application gives for its own socket ("s"), when it is
/// one a connection may be made to (a single local socket).
std::optional<std::string> readSocketAddress(sd_bus_message* m);

}  // namespace glintkey
