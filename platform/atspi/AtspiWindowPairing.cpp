#include "platform/atspi/AtspiWindowPairing.h"

namespace glintkey {

WindowID pairAccessibleWindow(PID pid, const std::optional<GlobalRect>& frame, std::string_view name,
                              std::span<const ClientWindow> clientWindows) {
  constexpr WindowID none{0};
  if (!frame) return none;
  const ClientWindow* sameFrame = nullptr;
  int sameFrameCount = 0;
  const ClientWindow* sameName = nullptr;
  int sameNameCount = 0;
  for (const auto& window : clientWindows) {
    if (window.pid != pid || window.frame != *frame) continue;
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

}  // namespace glintkey
