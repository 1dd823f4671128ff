#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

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
///
/// `scale`: how many X pixels one unit of the accessible frame stands for.
/// The client window's size must be the frame's times `scale`; its position
/// may be off by less than `scale`, since the toolkit divided it down.
WindowID pairAccessibleWindow(PID pid, const std::optional<GlobalRect>& frame, std::string_view name,
                              std::span<const ClientWindow> clientWindows, int scale = 1);

/// A paired window and the factor between the application's accessible
/// coordinates and X pixels.
struct WindowPairing {
  WindowID window{0};
  double scale = 1;
  bool operator==(const WindowPairing&) const = default;
};

/// The largest factor tried: toolkits scale windows by small numbers.
inline constexpr int kMaxApplicationScale = 4;

/// Pairs at scale 1, else at the first whole scale up to
/// `kMaxApplicationScale` that pairs, else at a fractional one. A toolkit
/// that scales its windows up (GTK 3 under GDK_SCALE=2, Qt under
/// QT_SCALE_FACTOR=1.25 or scaling by the screen's dots per inch over 96)
/// reports accessible coordinates in its own unscaled units, so its frames
/// are a fraction of the X geometry. A fractional factor is read off the
/// client window's size: the other direction and the position must agree
/// with it to within the rounding the toolkit did, the name breaking a tie.
/// Window 0 and scale 1 when nothing pairs.
WindowPairing pairAccessibleWindowAtAnyScale(PID pid, const std::optional<GlobalRect>& frame,
                                             std::string_view name,
                                             std::span<const ClientWindow> clientWindows);

/// A client window and where, in root coordinates, the application draws
/// the content of its accessible window inside it.
struct ContentWindow {
  WindowID id{0};
  GlobalPoint origin;
  bool operator==(const ContentWindow&) const = default;
};

/// Pairs an accessible window of a toolkit that reports extents relative to
/// its window (the window itself at (0, 0), so only its size tells) with a
/// client window of the same process. Such a toolkit draws its own
/// decorations and keeps a margin around its content: the client window is
/// larger by the margins its frame extents declare, or, when it declares
/// none, by the same margin on every side. The name breaks a tie; absent
/// when not certain.
std::optional<ContentWindow> pairWindowRelative(PID pid, const std::optional<GlobalRect>& frame,
                                                std::string_view name,
                                                std::span<const ClientWindow> clientWindows);

/// An element of an accessible window whose extents are relative to its
/// surface, read to find where the window's content lies there: its extents
/// and, for an element that covers the whole surface, its children (absent
/// when they were not read).
struct SurfaceElement {
  GlobalRect extents;
  std::optional<std::vector<SurfaceElement>> children;
  bool operator==(const SurfaceElement&) const = default;
};

/// Whether an element of `extents` covers the whole `surface`: a wrapper a
/// toolkit puts around its content and the shadow it draws about it.
bool coversSurface(const GlobalRect& surface, const GlobalRect& extents);

/// Where an accessible window draws its content inside its surface, in the
/// coordinates it reports (`surface` being the window's own frame, as large
/// as the surface, shadows included): the smallest rectangle holding its
/// outermost elements that do not cover the whole surface, wrappers that do
/// being looked into. A toolkit that draws a shadow or resize border inside
/// its surface (GTK 3 floating, Chromium) keeps no element there, so the
/// rectangle is the window geometry it gave the compositor, the margins on
/// each side included. `children` are the window's children, hidden ones
/// (offscreen or empty) left out. None when not known: no elements, an
/// element reaching outside the surface, or a wrapper whose children were
/// not read.
std::optional<GlobalRect> contentInSurface(const GlobalRect& surface,
                                           std::span<const SurfaceElement> children);

}  // namespace glintkey
