#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/Result.h"
#include "platform/Accessibility.h"
#include "platform/HotKeys.h"
#include "platform/MainLoop.h"
#include "platform/Pointer.h"
#include "platform/wayland/KWinDesktop.h"
#include "platform/wayland/SwayDesktop.h"
#include "platform/wayland/SwayEvents.h"
#include "platform/wayland/SwayHotKeys.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandKeyboardCharacters.h"
#include "platform/wayland/WaylandKeyboardGrab.h"
#include "platform/wayland/WaylandLayerOverlay.h"
#include "platform/wayland/WaylandPointer.h"

namespace glintkey {

/// Everything the program needs of a Wayland session on sway or on KWin:
/// the desktop queries, the trigger and raising windows from sway's IPC
/// socket, or from our KWin script and KDE's shortcut service on the
/// session bus; the overlay's surfaces, the keyboard capture, the keyboard's
/// characters and clicks (sway's virtual pointer, KWin's fake input) from
/// our own Wayland connection. Made and used on the main
/// thread; the desktop queries and the pointer also serve other threads.
/// The parts may be moved out into other owners; `connection` and `events`
/// then go last (the events' handlers run only from the main loop).
struct WaylandSession {
  /// Opens both connections on `loop`; fails with the text to show when
  /// there is no Wayland display, neither a sway socket nor KWin on the
  /// session bus, or the compositor lacks the layer shell or a way to click.
  static Result<std::unique_ptr<WaylandSession>, std::string> open(MainLoop& loop);

  /// Whether the session's windows are native (any not on Xwayland), as
  /// sway says; none when sway cannot be asked or shows no window. For the
  /// choice of platform.
  static std::optional<bool> sessionWindowsNative();

  /// The accessibility layer's view of the windows: client windows and the
  /// active application from the tree, raising by container id, extents
  /// relative to windows for every native application.
  AXWindowSystem windowSystem() const {
    return kwin ? KWinDesktop::windowSystemOf(kwin) : windowSystemOf(desktop);
  }
  /// The desktop queries of whichever compositor this is.
  std::shared_ptr<DesktopQueries> queries() const {
    return kwin ? std::shared_ptr<DesktopQueries>(kwin) : std::shared_ptr<DesktopQueries>(desktop);
  }
  static AXWindowSystem windowSystemOf(const std::shared_ptr<SwayDesktop>& desktop);

  std::unique_ptr<WaylandConnection> connection;
  /// sway's desktop queries; null on KWin.
  std::shared_ptr<SwayDesktop> desktop;
  /// KWin's; null on sway.
  std::shared_ptr<KWinDesktop> kwin;
  std::unique_ptr<WaylandLayerOverlay> overlay;
  /// The notice's surfaces: never holding the keyboard.
  std::unique_ptr<WaylandLayerOverlay> noticeOverlay;
  std::unique_ptr<WaylandKeyboardGrab> keyboardGrab;
  std::unique_ptr<WaylandKeyboardCharacters> characters;
  std::unique_ptr<Pointer> pointer;
  std::unique_ptr<HotKeys> hotKeys;
  /// Keeps the tree current and brings the chord's presses; after the
  /// hot keys, so that it stops first.
  std::unique_ptr<SwayEvents> events;
};

}  // namespace glintkey
