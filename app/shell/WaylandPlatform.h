#pragma once

#include <optional>
#include <string>

#include "core/Result.h"
#include "platform/MainLoop.h"
#include "platform/Platform.h"

namespace glintkey {

/// The Wayland bundle, on sway or KWin: the desktop queries, the trigger and
/// raising over sway's IPC socket, or from our KWin script and KDE's
/// shortcut service on the session bus (read on `loop`); the labels' layer
/// surfaces, the keyboard capture through them, the keyboard's characters
/// and clicks (sway's virtual pointer, KWin's fake input) over our own
/// Wayland connection, read on `loop`; the sound theme's bell. Fails with the first part the
/// session cannot give, in the words the program prints after "glintkey: ".
[[nodiscard]] Result<Platform, std::string> openWaylandPlatform(MainLoop& loop);

/// sway's or KWin's desktop queries for one scan. Fails with the words the scan
/// command prints after "cannot scan: ".
[[nodiscard]] Result<ScanPlatform, std::string> openWaylandScanPlatform();

/// Whether the Wayland session shows native windows (any not on Xwayland);
/// none when the compositor cannot be asked or shows no window.
[[nodiscard]] std::optional<bool> waylandSessionWindowsNative();

}  // namespace glintkey
