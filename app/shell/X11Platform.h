#pragma once

#include <string>

#include "core/Result.h"
#include "platform/MainLoop.h"
#include "platform/Platform.h"

namespace glintkey {

/// The X11 bundle: one XCB connection for the chord, the keyboard capture and
/// the layout, read on `loop`; the desktop queries, the pointer (XTest) and
/// window activation on connections of their own; the sound theme's bell with
/// the X bell behind it; and the bus address published on the root window.
/// Fails with the first part the display cannot give, in the words the
/// program prints after "glintkey: ".
[[nodiscard]] Result<Platform, std::string> openX11Platform(MainLoop& loop);

/// The X11 desktop queries for one scan. Fails with the words the scan
/// command prints after "cannot scan: ".
[[nodiscard]] Result<ScanPlatform, std::string> openX11ScanPlatform();

}  // namespace glintkey
