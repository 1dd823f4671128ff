#include "app/shell/X11Platform.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/canberra/CanberraBell.h"

// Xlib's macros (None, Bool, Status, ...) clash with Qt's names: the X11
// implementations, which include Xlib, come after every Qt header.
#include "platform/x11/X11BusAddress.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11HotKeys.h"
#include "platform/x11/X11KeyCodes.h"
#include "platform/x11/X11KeyboardGrab.h"
#include "platform/x11/X11Pointer.h"
#include "platform/x11/X11TrayColours.h"
#include "platform/x11/X11WindowActivation.h"
#include "platform/x11/XkbKeyboardCharacters.h"

namespace glintkey {

namespace {

/// Sends whatever Qt's own X connection still holds back, such as the
/// release of the tray menu's grab right after the menu was used, and waits
/// until the server has done it: a flush alone only writes the requests, and
/// the server may still serve our probe on the other connection first, taking
/// our own menu's grab for another client's.
void flushQtConnection() {
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
    if (xcb_connection_t* qtConnection = x11->connection()) {
      std::free(xcb_get_input_focus_reply(qtConnection, xcb_get_input_focus(qtConnection), nullptr));
    }
  }
}

/// What the accessibility layer asks of the desktop queries.
AXWindowSystem windowSystemOf(const std::shared_ptr<X11Desktop>& queries) {
  AXWindowSystem windowSystem;
  windowSystem.clientWindows = [queries](PID pid) { return queries->clientWindows(pid); };
  windowSystem.activePID = [queries] { return queries->runningApps().frontmost; };
  return windowSystem;
}

}  // namespace

Result<Platform, std::string> openX11Platform(MainLoop& loop) {
  Platform platform;
  std::shared_ptr<X11Connection> connection = X11Connection::open(loop);
  if (!connection) return fail(std::string("cannot connect to the X display (is DISPLAY set?)"));
  platform.connection = connection;
  auto opened = X11Desktop::open();
  if (!opened) return fail(std::string("cannot read the X display's windows"));
  std::shared_ptr<X11Desktop> desktop = std::move(opened).value();
  platform.desktop = desktop;
  auto pointer = X11Pointer::open();
  if (!pointer) return fail(std::string("the X display cannot synthesize clicks (no XTest extension)"));
  platform.bell = std::make_unique<CanberraBell>(*pointer);
  platform.pointer = std::move(pointer);
  platform.hotKeys = std::make_unique<X11HotKeys>(connection.get());
  platform.keyboardGrab = std::make_unique<X11KeyboardGrab>(connection.get(), desktop.get());
  platform.characters = std::make_unique<XkbKeyboardCharacters>(connection.get());

  std::shared_ptr<X11WindowActivation> activator = X11WindowActivation::open();
  if (!activator) return fail(std::string("cannot raise windows on the X display"));
  platform.windowSystem = windowSystemOf(desktop);
  platform.windowSystem.activate = [activator](WindowID window) { return activator->activate(window); };
  platform.windowSystem.publishBusAddress = [](const std::string& address) {
    publishAccessibilityBusAddress(address);
  };
  // Qt reports X key codes and the core protocol's modifier state.
  platform.nativeKeys = NativeKeys{
      .virtualKey = [](unsigned code) { return X11KeyCodes::virtualKey(code); },
      .modifiers = [](unsigned state) { return X11KeyCodes::modifiers(state); },
  };
  platform.flushToolkit = &flushQtConnection;
  platform.trayForeground = [] {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) return std::optional<uint32_t>{};
    return x11::trayForeground(x11->connection(), DefaultScreen(x11->display()));
  };
  return platform;
}

Result<ScanPlatform, std::string> openX11ScanPlatform() {
  auto opened = X11Desktop::open();
  if (!opened) {
    return fail(std::string(opened.error() == X11DesktopError::noScreen
                                ? "the X display has no such screen"
                                : "cannot connect to the X display (is DISPLAY set?)"));
  }
  std::shared_ptr<X11Desktop> desktop = std::move(opened).value();
  return ScanPlatform{.desktop = desktop, .windowSystem = windowSystemOf(desktop)};
}

}  // namespace glintkey
