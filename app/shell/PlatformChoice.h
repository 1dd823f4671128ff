#pragma once

#include <string>

#include "core/Result.h"
#include "platform/MainLoop.h"
#include "platform/Platform.h"

namespace glintkey {

/// The window systems the program runs on; each has a bundle of the
/// platform services (`Platform`). A further window system is a new case
/// here, a bundle beside `openX11Platform` and `openWaylandPlatform`, and a
/// rule in `decidePlatform`.
enum class PlatformKind { x11, wayland };

/// What decides the window system at start-up.
struct PlatformEnvironment {
  /// `WAYLAND_DISPLAY` is set.
  bool waylandDisplay = false;
  /// `DISPLAY` is set (on a Wayland session: Xwayland's).
  bool x11Display = false;
  /// `--platform NAME` or, without it, `GLINTKEY_PLATFORM`; empty when
  /// neither names one.
  std::string forced;
  /// What the compositor says of the session's windows: whether any is
  /// native (not Xwayland); none when it cannot be asked or shows no window.
  std::optional<bool> nativeWindows;
  bool operator==(const PlatformEnvironment&) const = default;
};

/// The forced window system when one is named; else Wayland when there is a
/// Wayland display and the session's windows are not all on Xwayland (a
/// session showing only X11 windows is served fully by X11, through
/// Xwayland); else X11 when there is an X display. Fails with the words the
/// program prints after "glintkey: ".
[[nodiscard]] Result<PlatformKind, std::string> decidePlatform(const PlatformEnvironment& environment);

/// The window system of this session, from the environment (and, on a
/// Wayland session with an X display too, the compositor's windows): the one
/// place it is chosen.
[[nodiscard]] Result<PlatformKind, std::string> choosePlatform();

/// Whether the session offers `kind` at all, checked before the GUI toolkit
/// starts, and the toolkit told which of its platforms to load. Fails with
/// the words the program prints after "glintkey: ".
[[nodiscard]] Result<void, std::string> preparePlatform(PlatformKind kind);

/// `kind`'s bundle, its display connection read on `loop`.
[[nodiscard]] Result<Platform, std::string> openPlatform(PlatformKind kind, MainLoop& loop);

/// What a one-off scan needs of `kind`.
[[nodiscard]] Result<ScanPlatform, std::string> openScanPlatform(PlatformKind kind);

}  // namespace glintkey
