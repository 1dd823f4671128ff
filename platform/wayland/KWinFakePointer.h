#pragma once

#include <memory>
#include <mutex>

#include "platform/Pointer.h"
#include "platform/wayland/WaylandConnection.h"

namespace glintkey {

/// Clicks on KWin through its fake input protocol. KWin offers the
/// protocol only to programs whose desktop entry names it
/// (`X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input`, as ours does).
/// Absolute motion is in KWin's layout coordinates. A Wayland client cannot
/// read the pointer's position, so `location` answers none and the pointer
/// is not put back; the bell is silent (the sound theme's plays in front).
/// Safe from any one thread at a time (requests only; libwayland locks).
class KWinFakePointer final : public Pointer {
 public:
  /// Null when KWin offers no fake input to us.
  static std::unique_ptr<KWinFakePointer> create(WaylandConnection& connection);

  std::optional<GlobalPoint> location() override { return std::nullopt; }
  bool post(MouseEventType type, GlobalPoint point) override;
  void warp(GlobalPoint) override {}
  void beep() override {}

 private:
  explicit KWinFakePointer(WaylandConnection& connection) : connection_(connection) {}

  WaylandConnection& connection_;
  std::mutex mutex_;
};

/// Where KWin grants no fake input (Glintkey not started from its desktop
/// entry): no click goes anywhere, and pressing by the accessibility layer
/// is all there is.
class NoClickPointer final : public Pointer {
 public:
  std::optional<GlobalPoint> location() override { return std::nullopt; }
  bool post(MouseEventType, GlobalPoint) override { return false; }
  void warp(GlobalPoint) override {}
  void beep() override {}
};

}  // namespace glintkey
