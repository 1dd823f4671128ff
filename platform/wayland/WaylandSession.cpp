#include "platform/wayland/WaylandSession.h"

#include <algorithm>

namespace glintkey {

Result<std::unique_ptr<WaylandSession>, std::string> WaylandSession::open(MainLoop& loop) {
  auto p = std::make_unique<WaylandSession>();
  const auto socket = sway::IpcConnection::socketPath();
  if (!socket)
    return fail(std::string("no sway IPC socket (SWAYSOCK is not set); Wayland is served on sway"));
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
  if (!p->pointer)
    return fail(std::string("the compositor offers no virtual pointer (zwlr_virtual_pointer_v1)"));
  p->keyboardGrab = std::make_unique<WaylandKeyboardGrab>(*p->connection, *p->overlay);
  p->characters = std::make_unique<WaylandKeyboardCharacters>(*p->connection);
  p->hotKeys = std::make_unique<SwayHotKeys>(*p->desktop);

  auto eventsConnection = sway::IpcConnection::connect(*socket);
  if (!eventsConnection) return fail("cannot reach sway: " + eventsConnection.error());
  SwayDesktop* queries = p->desktop.get();
  SwayHotKeys* hotKeys = p->hotKeys.get();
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

std::optional<bool> WaylandSession::sessionWindowsNative() {
  const auto socket = sway::IpcConnection::socketPath();
  if (!socket) return std::nullopt;
  auto desktop = SwayDesktop::open(*socket);
  if (!desktop) return std::nullopt;
  const auto tree = desktop.value()->tree();
  if (!tree || tree->windows.empty()) return std::nullopt;
  return std::ranges::any_of(tree->windows, [](const sway::Window& w) { return !w.xwayland; });
}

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
