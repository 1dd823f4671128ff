/*
 * Assembles what the program needs on Wayland into one bundle. The full bundle comes from a single
 * opened session: its parts are moved out one by one, and the session itself is then kept as the
 * bundle's connection. The scan bundle opens no such session. It picks one compositor, trying
 * sway, then KWin, then GNOME Shell, and hands the same shared queries object to both halves of
 * the result. Failures return as text for the caller to print.
 */
#include "app/shell/WaylandPlatform.h"

#include <memory>
#include <utility>

#include "platform/canberra/CanberraBell.h"
#include "platform/wayland/GnomeDesktop.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/X11KeyCodes.h"

namespace glintkey {

Result<Platform, std::string> openWaylandPlatform(MainLoop& loop) {
  auto opened = WaylandSession::open(loop);
  if (!opened) return fail(opened.error());
  std::shared_ptr<WaylandSession> session = std::move(opened).value();
  Platform platform;
  platform.windowSystem = session->windowSystem();
  platform.desktop = session->queries();
  platform.overlaySurfaces = std::move(session->overlay);
  platform.noticeSurfaces = std::move(session->noticeOverlay);
  platform.hotKeys = std::move(session->hotKeys);
  platform.keyboardGrab = std::move(session->keyboardGrab);
  platform.characters = std::move(session->characters);
  // Must come before the next line, which moves `session->pointer` away and leaves nothing here to
  // dereference.
  platform.bell = std::make_unique<CanberraBell>(*session->pointer);
  platform.pointer = std::move(session->pointer);
  // Qt on Wayland reports XKB key codes (evdev + 8) and XKB modifier masks,
  // which in the standard keymaps are the X core protocol's.
  platform.nativeKeys = NativeKeys{
      .virtualKey = [](unsigned code) { return X11KeyCodes::virtualKey(code); },
      .modifiers = [](unsigned state) { return X11KeyCodes::modifiers(state); },
  };
  // What is left (the Wayland connection and sway's event subscription)
  // goes after everything built on it.
  platform.connection = std::move(session);
  return platform;
}

Result<ScanPlatform, std::string> openWaylandScanPlatform() {
  // A socket path settles the choice: with one, KWin and GNOME are not tried, even if opening sway
  // then fails.
  const auto socket = sway::IpcConnection::socketPath();
  if (!socket && KWinDesktop::present()) {
    // One scan: the script's first report serves it.
    auto kwin = KWinDesktop::open();
    if (!kwin) return fail("cannot follow KWin's windows: " + kwin.error());
    std::shared_ptr<KWinDesktop> queries = std::move(kwin).value();
    return ScanPlatform{.desktop = queries, .windowSystem = KWinDesktop::windowSystemOf(queries)};
  }
  if (!socket && GnomeDesktop::present()) {
    auto gnome = GnomeDesktop::open();
    // Passed on as it stands, while KWin's and sway's errors get a lead-in here.
    if (!gnome) return fail(gnome.error());
    std::shared_ptr<GnomeDesktop> queries = std::move(gnome).value();
    return ScanPlatform{.desktop = queries, .windowSystem = GnomeDesktop::windowSystemOf(queries)};
  }
  if (!socket)
    return fail(std::string(
        "neither a sway IPC socket (SWAYSOCK is not set), KWin, nor Glintkey's GNOME Shell extension on the "
        "session bus; Wayland is served on sway, KWin and GNOME Shell"));
  // From here on `socket` holds a path, since the return above took the other case.
  auto desktop = SwayDesktop::open(*socket);
  if (!desktop) return fail("cannot reach sway: " + desktop.error());
  std::shared_ptr<SwayDesktop> queries = std::move(desktop).value();
  AXWindowSystem windowSystem = WaylandSession::windowSystemOf(queries);
  return ScanPlatform{.desktop = queries, .windowSystem = std::move(windowSystem)};
}

std::optional<bool> waylandSessionWindowsNative() { return WaylandSession::sessionWindowsNative(); }

}  // namespace glintkey
