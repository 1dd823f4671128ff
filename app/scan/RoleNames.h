#pragma once

#include <string>
#include <string_view>

namespace glintkey {

/// The names users and tools on this desktop know roles by. The scan keeps
/// the role table's names (`AXButton`, ...) inside; what `glintkey --scan` and
/// the session trace show are the accessibility bus's own role names.
namespace RoleNames {

/// The AT-SPI role name ("push button", "check box") of a role-table role.
/// Several bus roles share one table role (a toggle button is an `AXButton`
/// too): the name shown is the most common of them. A role the table does not
/// know is "unknown".
std::string_view atspiName(std::string_view tableRole);

/// The same with its spaces made "-" ("push-button"), for the trace's
/// space-separated lines.
std::string traceName(std::string_view tableRole);

}  // namespace RoleNames

}  // namespace glintkey
