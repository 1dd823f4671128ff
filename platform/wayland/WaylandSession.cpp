/*
 * Opens the parts of a Wayland session in dependency order, for sway when its IPC socket is found
 * and otherwise for KWin. The Wayland connection comes first, then the desktop queries, the
 * overlays, the pointer, the keyboard parts and the hot keys that build on them; on sway the event
 * stream comes last. Any early failure returns its text and destroys what was opened so far. The
 * same queries also feed the accessibility layer's view of the windows and the check for native
 * windows.
 */
#include "platform/wayland/WaylandSession.h"

#include <algorithm>
#include <cstdio>

#include "platform/wayland/GnomeDesktop.h"
#include "platform/wayland/KWinFakePointer.h"
#include "platform/wayland/KWinHotKeys.h"

namespace glintkey {

namespace {

/// The KWin session: our script's reports read on `loop`, the trigger
/// through KDE's shortcut service, clicks through KWin's fake input.
Result<std::unique_ptr<WaylandSession>, std::string> openKWin(MainLoop& loop) {
  auto p = std::make_unique<WaylandSession>();
  auto connection = WaylandConnection::connect(loop);
  if (!connection) return fail(connection.error());
  p->connection = std::move(connection).value();
  auto desktop = KWinDesktop::open();
  if (!desktop) return fail("cannot follow KWin's windows: " + desktop.error());
  p->kwin = std::move(desktop).value();
  p->kwin->attach(loop);
  p->overlay = WaylandLayerOverlay::create(*p->connection);
  if (!p->overlay) return fail(std::string("the compositor offers no layer shell (zwlr_layer_shell_v1)"));
  // Not checked for null: `create` gives null only without a layer shell, and the overlay above
  // has just shown that there is one.
  p->noticeOverlay = WaylandLayerOverlay::create(*p->connection, "glintkey-notice");
  p->pointer = KWinFakePointer::create(*p->connection);
  if (!p->pointer) {
    // Labels still press what the accessibility layer can press.
    std::fprintf(stderr,
                 "glintkey: KWin grants no fake input (org_kde_kwin_fake_input) to this program, so nothing "
                 "can be clicked where pressing fails: start Glintkey from its desktop entry, which asks for "
                 "it (X-KDE-Wayland-Interfaces)\n");
    // A stand-by pointer keeps the session usable, so a missing fake input is reported on stderr
    // but does not fail the opening.
    p->pointer = std::make_unique<NoClickPointer>();
  }
  // The capture keeps references to the connection and the overlay, not to their owning pointers.
  // Those may be moved to other owners, but both objects must outlive the capture.
  p->keyboardGrab = std::make_unique<WaylandKeyboardGrab>(*p->connection, *p->overlay);
  p->characters = std::make_unique<WaylandKeyboardCharacters>(*p->connection);
  p->hotKeys = std::make_unique<KWinHotKeys>(*p->kwin, loop);
  return p;
}

}  // namespace

// The socket decides: once one is found, a later failure to reach sway is returned as an error and
// KWin is not tried instead.
Result<std::unique_ptr<WaylandSession>, std::string> WaylandSession::open(MainLoop& loop) {
  const auto socket = sway::IpcConnection::socketPath();
  if (!socket) {
    if (KWinDesktop::present()) return openKWin(loop);
    if (GnomeDesktop::present())
      return fail(std::string(
          "on GNOME Shell only `glintkey --scan` works yet: its extension tells the windows, but the labels, "
          "the keys and the chord through it are still to come"));
    return fail(std::string(
        "neither a sway IPC socket (SWAYSOCK is not set) nor KWin on the session bus; Wayland is served on sway "
        "and KWin"));
  }
  auto p = std::make_unique<WaylandSession>();
  auto connection = WaylandConnection::connect(loop);
  if (!connection) return fail(connection.error());
  p->connection = std::move(connection).value();
  auto desktop = SwayDesktop::open(*socket);
  if (!desktop) return fail("cannot reach sway: " + desktop.error());
  p->desktop = std::move(desktop).value();
  p->overlay = WaylandLayerOverlay::create(*p->connection);
  if (!p->overlay) return fail(std::string("the compositor offers no layer shell (zwlr_layer_shell_v1)"));
  p->noticeOverlay = WaylandLayerOverlay::create(*p->connection, "glintkey-notice");
  p->pointer = WaylandPointer::create(*p->connection);
  // Without a virtual pointer the opening fails here, whereas the KWin path goes on without
  // clicks.
  if (!p->pointer)
    return fail(std::string("the compositor offers no virtual pointer (zwlr_virtual_pointer_v1)"));
  p->keyboardGrab = std::make_unique<WaylandKeyboardGrab>(*p->connection, *p->overlay);
  p->characters = std::make_unique<WaylandKeyboardCharacters>(*p->connection);
  auto swayHotKeys = std::make_unique<SwayHotKeys>(*p->desktop);

  // A second connection to the same socket, handed over to the event stream, while `desktop` was
  // opened with its own call for queries.
  auto eventsConnection = sway::IpcConnection::connect(*socket);
  if (!eventsConnection) return fail("cannot reach sway: " + eventsConnection.error());
  // The handlers below hold plain pointers, so the queries and the hot keys must outlive `events`.
  // The hot keys' pointer is taken before the move because `p->hotKeys` knows only the base type,
  // which is not used to reach `bindingRan`; moving the owner leaves the object's address
  // unchanged.
  SwayDesktop* queries = p->desktop.get();
  SwayHotKeys* hotKeys = swayHotKeys.get();
  p->hotKeys = std::move(swayHotKeys);
  auto events = SwayEvents::start(
      loop, std::move(eventsConnection).value(),
      SwayEvents::Handlers{
          .layoutChanged = [queries] { queries->markStale(); },
          .binding = [hotKeys](const std::string& command) { hotKeys->bindingRan(command); },
          .ended = [queries] { queries->markStale(); },
      });
  if (!events) return fail("cannot follow sway's events: " + events.error());
  p->events = std::move(events).value();
  // Only now is every change followed, so the tree may be kept.
  p->desktop->keepTreeUntilStale();
  return p;
}

// Opens a desktop connection just for this answer and drops it on return. None means nothing could
// be learned, while false means that windows were seen but no native one counted.
std::optional<bool> WaylandSession::sessionWindowsNative() {
  const auto socket = sway::IpcConnection::socketPath();
  if (!socket) {
    if (!KWinDesktop::present()) return std::nullopt;
    auto kwin = KWinDesktop::open();
    if (!kwin) return std::nullopt;
    const auto report = kwin.value()->report();
    if (report.windows.empty()) return std::nullopt;
    // Docks are left out, so a native panel beside one X11 window gives false; a report holding
    // only docks gives false too, not none.
    return std::ranges::any_of(report.windows, [](const kwin::Window& w) { return !w.x11 && !w.dock; });
  }
  auto desktop = SwayDesktop::open(*socket);
  if (!desktop) return std::nullopt;
  const auto tree = desktop.value()->tree();
  if (!tree || tree->windows.empty()) return std::nullopt;
  // One native window is enough: two Xwayland windows and one native window give true.
  return std::ranges::any_of(tree->windows, [](const sway::Window& w) { return !w.xwayland; });
}

// Each callback that asks sway captures the shared pointer by value, so the queries stay alive as
// long as the returned system or a copy of it does, even after the session has gone.
AXWindowSystem WaylandSession::windowSystemOf(const std::shared_ptr<SwayDesktop>& queries) {
  AXWindowSystem system;
  system.clientWindows = [queries](PID pid) { return queries->clientWindows(pid); };
  system.activePID = [queries] { return queries->runningApps().frontmost; };
  system.activate = [queries](WindowID window) { return queries->focus(window.raw()); };
  system.extentsRelativeToWindow = [queries](PID pid) { return queries->hasNativeWindow(pid); };
  system.pairRelativeWindow = [queries](PID pid, const GlobalRect& frame, std::string_view name) {
    return queries->pairRelativeWindow(pid, frame, name);
  };
  // Toolkits find the bus over the session bus; there is no root window.
  system.publishBusAddress = [](const std::string&) {};
  return system;
}

}  // namespace glintkey
