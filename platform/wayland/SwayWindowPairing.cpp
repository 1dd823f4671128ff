#include "platform/wayland/SwayWindowPairing.h"

namespace glintkey::sway {

namespace {

bool fits(const GlobalRect& frame, const Window& w) {
  if (w.xwayland) return false;
  const bool sameWidth = frame.width == w.content.width;
  const bool sameHeight = frame.height == w.content.height;
  if (sameWidth && sameHeight) return true;
  // A surface cut off by its tile along one axis: a margin would show on
  // both.
  const bool clipped = !w.floating || w.fullscreen;
  return clipped && (sameWidth || sameHeight) && frame.width >= w.content.width &&
         frame.height >= w.content.height;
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
