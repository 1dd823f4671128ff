#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <span>

namespace glintkey::x11 {

/// The colour a system tray asks its icons to be drawn in, as 0xRRGGBB, from
/// its `_NET_SYSTEM_TRAY_COLORS` property: twelve cardinals, the red, green
/// and blue of the foreground, error, warning and success colours, each
/// 0 to 65535. Trays that publish it draw symbolic icons in these colours;
/// none when the words are too few or out of range.
std::optional<uint32_t> decodeTrayForeground(std::span<const uint32_t> words);

/// The foreground colour of the tray that manages `screen`'s system tray
/// selection (`_NET_SYSTEM_TRAY_S<screen>`); none without a tray, or when the
/// tray publishes no colours.
std::optional<uint32_t> trayForeground(xcb_connection_t* connection, int screen);

}  // namespace glintkey::x11
