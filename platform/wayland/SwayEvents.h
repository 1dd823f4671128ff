#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/Result.h"
#include "platform/MainLoop.h"
#include "platform/wayland/SwayIpc.h"

namespace glintkey {

/// A subscription to sway's window, workspace, binding and shutdown
/// events on a connection of its own, read on the main loop. Every change of
/// the layout calls `layoutChanged`; a key binding that runs a command calls
/// `binding` with that command. When the compositor goes away (a shutdown
/// event or a closed socket), `ended` is called once and nothing more.
class SwayEvents {
 public:
  struct Handlers {
    std::function<void()> layoutChanged;
    std::function<void(const std::string& command)> binding;
    std::function<void()> ended;
  };

  /// Subscribes on `connection` and watches it on `loop`; fails with sway's
  /// answer or the connection's error.
  static Result<std::unique_ptr<SwayEvents>, std::string> start(
      MainLoop& loop, std::unique_ptr<sway::IpcConnection> connection, Handlers handlers);
  ~SwayEvents();
  SwayEvents(const SwayEvents&) = delete;
  SwayEvents& operator=(const SwayEvents&) = delete;

 private:
  SwayEvents(MainLoop& loop, std::unique_ptr<sway::IpcConnection> connection, Handlers handlers);
  void onReadable();
  void end();

  MainLoop& loop_;
  std::unique_ptr<sway::IpcConnection> connection_;
  Handlers handlers_;
  bool watching_ = false;
};

}  // namespace glintkey
