/*
 * Settles which window system serves the session and opens its bundle. choosePlatform reads the
 * environment into a PlatformEnvironment and leaves the rule to decidePlatform, which works from
 * that value alone. The resulting kind goes to preparePlatform, which must run before the
 * QGuiApplication is made because Qt reads QT_QPA_PLATFORM there, and then to openPlatform or
 * openScanPlatform.
 */
#include "app/shell/PlatformChoice.h"

#include <QByteArray>
#include <cstdlib>

#include "app/shell/WaylandPlatform.h"
#include "app/shell/X11Platform.h"

namespace glintkey {

namespace {

// An empty variable counts as unset, so `DISPLAY=` offers no X display.
bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

Result<PlatformKind, std::string> decidePlatform(const PlatformEnvironment& e) {
  // A forced name never falls back to the other system: "x11" without an X display fails even
  // where Wayland is there. Names match exactly, so "X11" is unknown.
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
  // An empty nativeWindows compares unequal to false, so only a definite false gives way to X11,
  // and only with an X display. With both displays, no answer gives Wayland and false gives X11.
  if (e.waylandDisplay && (e.nativeWindows != false || !e.x11Display)) return PlatformKind::wayland;
  if (e.x11Display) return PlatformKind::x11;
  return fail(std::string(
      "no display (neither WAYLAND_DISPLAY nor DISPLAY is set); `glintkey --demo` runs a headless demo"));
}

Result<PlatformKind, std::string> choosePlatform() {
  PlatformEnvironment e;
  e.waylandDisplay = isSet("WAYLAND_DISPLAY");
  e.x11Display = isSet("DISPLAY");
  // isSet has ruled out null, from which a std::string must not be assigned.
  if (isSet("GLINTKEY_PLATFORM")) e.forced = std::getenv("GLINTKEY_PLATFORM");
  // Only asked where it decides something.
  if (e.forced.empty() && e.waylandDisplay && e.x11Display) e.nativeWindows = waylandSessionWindowsNative();
  return decidePlatform(e);
}

Result<void, std::string> preparePlatform(PlatformKind kind) {
  switch (kind) {
    case PlatformKind::x11: {
      if (!isSet("DISPLAY"))
        return fail(std::string("no X display (DISPLAY is not set); `glintkey --demo` runs a headless demo"));
      // Qt picks the X11 platform: the panels, the tray icon and the hot keys
      // must all live on the same display.
      qputenv("QT_QPA_PLATFORM", "xcb");
      return ok();
    }
    case PlatformKind::wayland: {
      if (!isSet("WAYLAND_DISPLAY"))
        return fail(std::string("no Wayland display (WAYLAND_DISPLAY is not set)"));
      // The tray icon, the settings window and the notice are Qt's windows
      // on the same Wayland display; the labels are our own surfaces.
      qputenv("QT_QPA_PLATFORM", "wayland");
      return ok();
    }
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return fail(std::string("no such platform"));
}

Result<Platform, std::string> openPlatform(PlatformKind kind, MainLoop& loop) {
  switch (kind) {
    case PlatformKind::x11:
      return openX11Platform(loop);
    case PlatformKind::wayland:
      return openWaylandPlatform(loop);
  }
  return fail(std::string("no such platform"));
}

Result<ScanPlatform, std::string> openScanPlatform(PlatformKind kind) {
  switch (kind) {
    case PlatformKind::x11:
      return openX11ScanPlatform();
    case PlatformKind::wayland:
      return openWaylandScanPlatform();
  }
  return fail(std::string("no such platform"));
}

}  // namespace glintkey
