/*
 * Picks the window that stands for an application when it is brought forward.
 */
#include "platform/atspi/AtspiFrontmost.h"

#include <algorithm>

namespace glintkey {

std::optional<WindowID> windowToActivateForFrontmost(PID pid, std::span<const ClientWindow> clientWindows,
                                                     std::optional<WindowID> raised, bool frontmost) {
  auto isOurs = [pid](const ClientWindow& window) { return window.pid == pid; };
  // The process is checked along with the id, so a raised window that is no longer listed for this
  // process falls through to the later choices.
  if (raised && std::ranges::any_of(clientWindows, [&](const ClientWindow& window) {
        return isOurs(window) && window.id == *raised;
      })) {
    return raised;
  }
  if (frontmost) return std::nullopt;
  const auto first = std::ranges::find_if(clientWindows, isOurs);
  if (first == clientWindows.end()) return std::nullopt;
  return first->id;
}

}  // namespace glintkey
