#include "platform/atspi/AtspiWindowPairing.h"

#include <cmath>

namespace glintkey {

namespace {

bool isSameFrame(const GlobalRect& client, const GlobalRect& accessible, int scale) {
  // Sizes must match exactly, positions only nearly. At scale 2 a client x of 101 is reported as
  // 50, and 101 - 100 = 1 is below 2, so it still matches.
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
  // The remembered pointers mean something only when their count is 1; with more they hold merely
  // the last match.
  if (sameFrameCount == 1) return sameFrame->id;
  if (sameNameCount == 1) return sameName->id;
  return none;
}

namespace {

/// Factors closer than this to a whole number are whole: the exact pass
/// has judged them, and a looser one would pair a window a pixel off.
constexpr double kWholeFactorTolerance = 0.01;

/// The fractional factor by which `client` is `accessible` scaled up, when
/// there is one: read off the longer side (the more precise), the other
/// side within the factor of it (both were rounded), the position within
/// the factor and a half (divided down and rounded).
std::optional<double> fractionalScale(const GlobalRect& client, const GlobalRect& accessible) {
  if (!(accessible.width > 0 && accessible.height > 0 && client.width > 0 && client.height > 0))
    return std::nullopt;
  const bool wide = accessible.width >= accessible.height;
  const double factor = wide ? client.width / accessible.width : client.height / accessible.height;
  if (!(factor > 1 && factor <= kMaxApplicationScale)) return std::nullopt;
  if (std::fabs(factor - std::round(factor)) < kWholeFactorTolerance) return std::nullopt;
  const double otherError =
      wide ? client.height - accessible.height * factor : client.width - accessible.width * factor;
  if (std::fabs(otherError) > factor) return std::nullopt;
  const double slack = factor + 0.5;
  if (std::fabs(client.x - accessible.x * factor) > slack ||
      std::fabs(client.y - accessible.y * factor) > slack)
    return std::nullopt;
  return factor;
}

WindowPairing pairAtFractionalScale(PID pid, const GlobalRect& frame, std::string_view name,
                                    std::span<const ClientWindow> clientWindows) {
  std::optional<WindowPairing> fits;
  int fitCount = 0;
  std::optional<WindowPairing> named;
  int namedCount = 0;
  for (const auto& window : clientWindows) {
    if (window.pid != pid) continue;
    const auto factor = fractionalScale(window.frame, frame);
    if (!factor) continue;
    fits = WindowPairing{window.id, *factor};
    ++fitCount;
    if (window.name == name) {
      named = fits;
      ++namedCount;
    }
  }
  if (fitCount == 1) return *fits;
  if (namedCount == 1) return *named;
  return {};
}

}  // namespace

WindowPairing pairAccessibleWindowAtAnyScale(PID pid, const std::optional<GlobalRect>& frame,
                                             std::string_view name,
                                             std::span<const ClientWindow> clientWindows) {
  for (int scale = 1; scale <= kMaxApplicationScale; ++scale) {
    const WindowID window = pairAccessibleWindow(pid, frame, name, clientWindows, scale);
    if (window.raw() != 0) return {window, static_cast<double>(scale)};
  }
  if (!frame) return {};
  return pairAtFractionalScale(pid, *frame, name, clientWindows);
}

namespace {

/// Wider margins than this are no shadow or resize border; a window that
/// size is another window.
constexpr double maxMargin = 128;

/// Where the content of an accessible window of `size` lies inside
/// `window`, when it fits there as the toolkit draws it.
std::optional<GlobalPoint> contentOrigin(const GlobalRect& size, const ClientWindow& window) {
  const GlobalRect& client = window.frame;
  if (const auto& e = window.frameExtents) {
    // Declared extents must account for the size difference exactly; if they don't, the
    // equal-margin rule below is not tried.
    if (client.width - e->left - e->right != size.width || client.height - e->top - e->bottom != size.height)
      return std::nullopt;
    return GlobalPoint{client.x + e->left, client.y + e->top};
  }
  const double horizontal = client.width - size.width;
  const double vertical = client.height - size.height;
  // Equal margins on all sides make both differences the same. A client of 852x652 around content
  // of 800x600 gives 52 and 52, so the origin lies 26 pixels in from the left and top.
  if (horizontal != vertical || horizontal < 0 || horizontal > 2 * maxMargin) return std::nullopt;
  // An odd difference can't be split into two equal whole-pixel margins.
  if (std::fmod(horizontal, 2) != 0) return std::nullopt;
  return GlobalPoint{client.x + horizontal / 2, client.y + vertical / 2};
}

}  // namespace

std::optional<ContentWindow> pairWindowRelative(PID pid, const std::optional<GlobalRect>& frame,
                                                std::string_view name,
                                                std::span<const ClientWindow> clientWindows) {
  if (!frame || frame->isEmpty()) return std::nullopt;
  std::optional<ContentWindow> fits;
  int fitCount = 0;
  std::optional<ContentWindow> named;
  int namedCount = 0;
  for (const auto& window : clientWindows) {
    if (window.pid != pid) continue;
    const auto origin = contentOrigin(*frame, window);
    if (!origin) continue;
    // The origin is kept with the id, because it depends on which client window matched.
    fits = ContentWindow{window.id, *origin};
    ++fitCount;
    if (window.name == name) {
      named = fits;
      ++namedCount;
    }
  }
  if (fitCount == 1) return fits;
  if (namedCount == 1) return named;
  return std::nullopt;
}

bool coversSurface(const GlobalRect& surface, const GlobalRect& extents) { return extents.contains(surface); }

namespace {

/// Adds the outermost elements below `children` that do not cover
/// `surface` to `content`; false when that cannot be told.
bool gatherContent(const GlobalRect& surface, std::span<const SurfaceElement> children, GlobalRect& content) {
  for (const SurfaceElement& child : children) {
    if (child.extents.isEmpty()) continue;
    if (coversSurface(surface, child.extents)) {
      if (!child.children || !gatherContent(surface, *child.children, content)) return false;
      continue;
    }
    if (!surface.contains(child.extents)) return false;
    content = content.unionWith(child.extents);
  }
  return true;
}

}  // namespace

std::optional<GlobalRect> contentInSurface(const GlobalRect& surface,
                                           std::span<const SurfaceElement> children) {
  if (surface.isEmpty()) return std::nullopt;
  GlobalRect content;
  if (!gatherContent(surface, children, content) || content.isEmpty()) return std::nullopt;
  return content;
}

}  // namespace glintkey
