#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "platform/Accessibility.h"
#include "platform/DesktopQueries.h"
#include "platform/wayland/KWinReport.h"

namespace glintkey {

/// The desktop queries of a GNOME Shell session, from Glintkey's Shell
/// extension (packaging/gnome-shell) over the session bus: its `Windows`
/// method answers the same report our KWin script sends, and `Raise`
/// activates a window. A report serves the queries of one scan
/// (`kKeptReportLife`): the Shell answers between its frames, so a call can
/// take several milliseconds, and a scan asks for every window it pairs.
///
/// Threads: any thread may call any query; one call is on the bus at a time.
class GnomeDesktop final : public DesktopQueries {
 public:
  static constexpr const char* kService = "com.orvello.Glintkey.Shell";
  static constexpr const char* kPath = "/com/orvello/Glintkey/Shell";
  /// How long a report serves: about one scan's queries.
  static constexpr std::chrono::milliseconds kKeptReportLife{100};

  /// Whether the extension is on the session bus.
  static bool present();
  /// Connects and reads a first report; fails with why not.
  static Result<std::shared_ptr<GnomeDesktop>, std::string> open();
  ~GnomeDesktop() override;
  GnomeDesktop(const GnomeDesktop&) = delete;
  GnomeDesktop& operator=(const GnomeDesktop&) = delete;

  /// The extension's report now; fails with why there is none.
  Result<kwin::Report, std::string> report();

  std::vector<WindowDescription> windowList() override;
  std::vector<Display> displays() override;
  RunningAppFacts runningApps() override;
  std::vector<ClientWindow> clientWindows(PID pid) override;
  PID selfPID() const override;

  bool hasNativeWindow(PID pid);
  std::optional<WindowOrigin> pairRelativeWindow(PID pid, const GlobalRect& frame, std::string_view name);
  bool activate(WindowID window);

  static AXWindowSystem windowSystemOf(const std::shared_ptr<GnomeDesktop>& desktop);

 private:
  GnomeDesktop() = default;

  std::mutex mutex_;
  sd_bus* bus_ = nullptr;
  kwin::WindowNumbers numbers_;
  std::optional<kwin::Report> kept_;
  std::chrono::steady_clock::time_point keptAt_;
};

}  // namespace glintkey
