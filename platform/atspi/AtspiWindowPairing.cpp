#include "platform/atspi/AtspiWindowPairing.h"

#include <cmath>

namespace glintkey {

namespace {

bool isSameFrame(const GlobalRect& client, const GlobalRect& accessible, int scale) {
  if (client.width != accessible.width * scale || client.height != accessible.height * scale) return false;
  // The toolkit divided the position down, truncating: up to scale - 1
  // pixels of it are lost, towards 0.
  return std::fabs(client.x - accessible.x * scale) < scale &&
         std::fabs(client.y - accessible.y * scale) < scale;
}

}  // namespace

WindowID pairAccessibleWindow(PID pid, const std::optional<GlobalRect>& frame, std::string_view name,
                              std::span<const ClientWindow> clientWindows, int scale) {
  constexpr WindowID none{0};
  if (!frame || scale < 1) return none;
  const ClientWindow* sameFrame = nullptr;
  int sameFrameCount = 0;
  const ClientWindow* sameName = nullptr;
  int sameNameCount = 0;
  for (const auto& window : clientWindows) {
    if (window.pid != pid || !isSameFrame(window.frame, *frame, scale)) continue;
    sameFrame = &window;
    ++sameFrameCount;
    if (window.name == name) {
      sameName = &window;
      ++sameNameCount;
    }
  }
  if (sameFrameCount == 1) return sameFrame->id;
  if (sameNameCount == 1) return sameName->id;
  return none;
}

WindowPairing pairAccessibleWindowAtAnyScale(PID pid, const std::optional<GlobalRect>& frame,
                                             std::string_view name,
                                             std::span<const ClientWindow> clientWindows) {
  for (int scale = 1; scale <= kMaxApplicationScale; ++scale) {
    const WindowID window = pairAccessibleWindow(pid, frame, name, clientWindows, scale);
    if (window.raw() != 0) return {window, scale};
  }
  return {};
}

}  // namespace glintkey
