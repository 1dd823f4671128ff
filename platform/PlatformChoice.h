#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/Result.h"

namespace glintkey {

/// The desktop platforms the program runs on.
enum class PlatformKind { x11, wayland };

/// What decides the platform at start-up.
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

/// The platform to run on: the forced one when given; else Wayland when
/// there is a Wayland display and the session's windows are not all on
/// Xwayland (a session showing only X11 windows is served fully by X11,
/// through Xwayland); else X11 when there is an X display. Fails with the
/// text to show.
inline Result<PlatformKind, std::string> choosePlatform(const PlatformEnvironment& e) {
  if (!e.forced.empty()) {
    if (e.forced == "x11") {
      if (!e.x11Display) return fail(std::string("--platform x11: no X display (DISPLAY is not set)"));
      return PlatformKind::x11;
    }
    if (e.forced == "wayland") {
      if (!e.waylandDisplay)
        return fail(std::string("--platform wayland: no Wayland display (WAYLAND_DISPLAY is not set)"));
      return PlatformKind::wayland;
    }
    return fail("unknown platform \"" + e.forced + "\" (x11 or wayland)");
  }
  if (e.waylandDisplay && (e.nativeWindows != false || !e.x11Display)) return PlatformKind::wayland;
  if (e.x11Display) return PlatformKind::x11;
  return fail(std::string("no display (neither WAYLAND_DISPLAY nor DISPLAY is set)"));
}

}  // namespace glintkey
