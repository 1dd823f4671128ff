#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/Records.h"
#include "platform/HotKeys.h"
#include "platform/MainLoop.h"

namespace glintkey {

class KWinDesktop;

namespace kwin {
/// The chord as a Qt key combination (what KDE's global shortcut service
/// stores): the key a US keyboard has at the chord's position, plus Qt's
/// modifier bits. None when the key has no such name.
std::optional<std::int32_t> qtKeyOf(HotKey chord);
}  // namespace kwin

/// The trigger chord as a global shortcut of KDE's shortcut service
/// (kglobalaccel, in KWin's own process on Plasma's Wayland session),
/// spoken to over the session bus: the action registered as
/// "glintkey"/"show", its key set, the service's press signal followed. A
/// chord another action holds is refused by the service (it hands back
/// none of the keys asked for): reported taken. Main thread only.
class KWinHotKeys final : public HotKeys {
 public:
  KWinHotKeys(KWinDesktop& desktop, MainLoop& loop) : desktop_(desktop), loop_(loop) {}
  ~KWinHotKeys() override;

  int32_t installHandler(std::function<void()> onPressed) override;
  int32_t grab(HotKey chord) override;
  void ungrab() override;
  /// Not read: the service lists shortcuts per component, which would mean
  /// a call for each of them.
  std::vector<HotKey> systemShortcuts() override { return {}; }

 private:
  static int onPressed(sd_bus_message* m, void* data, sd_bus_error* error);
  bool subscribe();

  KWinDesktop& desktop_;
  MainLoop& loop_;
  std::function<void()> onPressed_;
  sd_bus_slot* match_ = nullptr;
  bool registered_ = false;
  bool grabbed_ = false;
};

}  // namespace glintkey
