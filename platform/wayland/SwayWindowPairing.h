#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/Geometry.h"
#include "core/Identifiers.h"
#include "platform/Accessibility.h"
#include "platform/wayland/SwayTree.h"

namespace glintkey::sway {

/// Pairs an accessible window of `pid`, whose extents are relative to its
/// surface, with one of sway's windows, and says where the origin of the
/// coordinates it reports lies on screen. Only the frame's size tells:
/// GTK reports the window at (0, 0), Qt 6 at where it believes the window
/// is (an output's corner, which it cannot know on Wayland), its children
/// offset from there alike; either way the frame's corner is the surface's.
///
/// A window fits when the surface's origin is known to be its content's:
/// - the accessible frame has the content's size (Qt 6, GTK 4, and any
///   toolkit that draws nothing around its window geometry); or
/// - the window is tiled or fullscreen and the frame has the content's size
///   along one axis and is larger along the other: a surface wider (or
///   taller) than its tile, for a minimum size above the tile's, cut off at
///   the right (or bottom); GTK 3 drops its shadow when tiled.
/// A window drawn larger than its content on both axes keeps a margin in
/// its surface whose sides cannot be told from the sizes: floating GTK 3
/// (26/23/26/29) and Chromium (16/10/16/32), and Chromium even tiled
/// (10 each side): its frame fits nothing, rather than a guessed margin;
/// the accessibility layer then pairs the rectangle its elements put the
/// content in (`contentInSurface`), whose corner is the content's.
/// Xwayland windows are not relative and never fit. The title breaks a tie
/// between several fitting windows; none when still not certain.
std::optional<WindowOrigin> pairRelativeWindow(PID pid, const GlobalRect& frame, std::string_view name,
                                               std::span<const Window> windows);

}  // namespace glintkey::sway
