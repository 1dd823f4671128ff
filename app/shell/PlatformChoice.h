#pragma once

#include <string>

#include "core/Result.h"
#include "platform/MainLoop.h"
#include "platform/Platform.h"

namespace glintkey {

/// The window systems the program runs on; each has a bundle of the
/// platform services (`Platform`). A second window system is a new case
/// here, a bundle beside `openX11Platform`, and a line in `choosePlatform`.
enum class PlatformKind { x11 };

/// The window system of this session: the one place it is chosen.
[[nodiscard]] PlatformKind choosePlatform();

/// Whether the session offers `kind` at all, checked before the GUI toolkit
/// starts, and the toolkit told which of its platforms to load. Fails with
/// the words the program prints after "glintkey: ".
[[nodiscard]] Result<void, std::string> preparePlatform(PlatformKind kind);

/// `kind`'s bundle, its display connection read on `loop`.
[[nodiscard]] Result<Platform, std::string> openPlatform(PlatformKind kind, MainLoop& loop);

/// What a one-off scan needs of `kind`.
[[nodiscard]] Result<ScanPlatform, std::string> openScanPlatform(PlatformKind kind);

}  // namespace glintkey
