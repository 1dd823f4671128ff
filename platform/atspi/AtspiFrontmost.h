#pragma once

#include <optional>
#include <span>

#include "core/Identifiers.h"
#include "platform/DesktopQueries.h"

namespace glintkey {

/// The window to activate when the application `pid` is asked to come to the
/// front. Activating an application here means activating one of its
/// windows, so the window its latest raise brought forward (`raised`) is
/// kept in front while it is still one of `clientWindows`; then nothing
/// (none) when the application is `frontmost` already, whichever of its
/// windows is active; else its first client window. None with `frontmost`
/// false means it cannot be brought forward.
std::optional<WindowID> windowToActivateForFrontmost(PID pid, std::span<const ClientWindow> clientWindows,
                                                     std::optional<WindowID> raised, bool frontmost);

}  // namespace glintkey
