#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/Geometry.h"
#include "core/Identifiers.h"
#include "platform/Accessibility.h"

namespace glintkey {

/// The window number of an accessible window, learned by pairing it with a
/// client window of the same process: toolkits report a top-level's extents
/// equal to its client window's geometry and its name equal to the window
/// title. Same process and same frame; the name breaks a tie between several
/// such windows. 0 when not certain (no frame, no match, or a tie the name
/// does not break) -- a guess would send a click to the wrong window.
WindowID pairAccessibleWindow(PID pid, const std::optional<GlobalRect>& frame, std::string_view name,
                              std::span<const ClientWindow> clientWindows);

}  // namespace glintkey
