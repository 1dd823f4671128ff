#include "platform/wayland/SwayWindowPairing.h"

namespace glintkey::sway {

namespace {

bool fits(const GlobalRect& frame, const Window& w) {
  if (w.xwayland) return false;
  if (frame.width == w.content.width && frame.height == w.content.height) return true;
  const bool clipped = !w.floating || w.fullscreen;
  return clipped && frame.width >= w.content.width && frame.height >= w.content.height;
}

}  // namespace

std::optional<WindowOrigin> pairRelativeWindow(PID pid, const GlobalRect& frame, std::string_view name,
                                               std::span<const Window> windows) {
  if (frame.isEmpty()) return std::nullopt;
  std::optional<WindowOrigin> fit;
  int fitCount = 0;
  std::optional<WindowOrigin> named;
  int namedCount = 0;
  for (const Window& w : windows) {
    if (w.pid != pid || !fits(frame, w)) continue;
    // Where the frame's own corner is reported (GTK: (0, 0); Qt: where it
    // believes its window is) lies at the content's corner.
    const WindowOrigin origin{WindowID(static_cast<std::uint32_t>(w.conId)),
                              {w.content.x - frame.x, w.content.y - frame.y}};
    fit = origin;
    ++fitCount;
    if (w.title == name) {
      named = origin;
      ++namedCount;
    }
  }
  if (fitCount == 1) return fit;
  if (namedCount == 1) return named;
  return std::nullopt;
}

}  // namespace glintkey::sway
