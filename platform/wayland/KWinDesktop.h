#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "platform/Accessibility.h"
#include "platform/DesktopQueries.h"
#include "platform/MainLoop.h"
#include "platform/wayland/KWinReport.h"

namespace glintkey {

/// The desktop queries of a KWin (Plasma) session. KWin gives a Wayland
/// client no view of other clients' windows, but runs scripts: ours
/// (`kwin/report.js`), loaded over KWin's scripting interface on the session
/// bus, sends every change of the shown windows, their stacking, the active
/// window and the screens to an object of ours on that bus, from KWin's own
/// signals. The queries answer from the last report, so they cost no round
/// trip. Raising a window runs a one-shot script of ours.
///
/// Threads: the bus is read on the main thread (after `attach`); the queries
/// serve any thread; `activate` talks over a connection of its own.
class KWinDesktop final : public DesktopQueries {
 public:
  /// How long `open` waits for the script's first report.
  static constexpr std::chrono::milliseconds kFirstReport{2000};

  /// Whether KWin is on the session bus (its scripting service).
  static bool present();
  /// Connects to the session bus, serves the report object, loads and starts
  /// the script and waits for its first report. Fails with why not.
  static Result<std::shared_ptr<KWinDesktop>, std::string> open();
  /// A desktop with no bus, fed only through `receive`.
  static std::shared_ptr<KWinDesktop> forReports() { return std::shared_ptr<KWinDesktop>(new KWinDesktop()); }
  ~KWinDesktop() override;
  KWinDesktop(const KWinDesktop&) = delete;
  KWinDesktop& operator=(const KWinDesktop&) = delete;

  /// From now on the script's reports are read on `loop`.
  void attach(MainLoop& loop);
  /// The connection (for the global shortcuts on the same bus); main
  /// thread only, after `attach`.
  sd_bus* bus() const { return bus_; }
  /// Reads what is queued on the bus; for users of `bus` after their own
  /// synchronous calls, which can leave messages in memory.
  void processQueued();

  /// Takes one report of the script; fails (and keeps the last one) when it
  /// cannot be read.
  Result<void, std::string> receive(std::string_view json);
  /// The last report.
  kwin::Report report() const;
  /// The last report's error, when the last report could not be read.
  std::optional<std::string> lastError() const;

  std::vector<WindowDescription> windowList() override;
  std::vector<Display> displays() override;
  RunningAppFacts runningApps() override;
  /// The pid's windows with their client rectangles (KWin's decorations
  /// excluded) and captions.
  std::vector<ClientWindow> clientWindows(PID pid) override;
  PID selfPID() const override;

  /// Whether `pid` shows a native Wayland window.
  bool hasNativeWindow(PID pid) const;
  std::optional<WindowOrigin> pairRelativeWindow(PID pid, const GlobalRect& frame, std::string_view name);
  /// Activates and raises `window` through a one-shot script.
  bool activate(WindowID window);

  /// The accessibility layer's view of the windows.
  static AXWindowSystem windowSystemOf(const std::shared_ptr<KWinDesktop>& desktop);

 private:
  KWinDesktop() = default;
  static int onWindows(sd_bus_message* m, void* data, sd_bus_error* error);
  void onReadable();

  sd_bus* bus_ = nullptr;
  sd_bus_slot* object_ = nullptr;
  MainLoop* loop_ = nullptr;
  std::string scriptName_;
  std::string scriptFile_;

  mutable std::mutex mutex_;
  kwin::Report report_;
  bool reported_ = false;
  std::optional<std::string> lastError_;
  kwin::WindowNumbers numbers_;

  std::mutex raiseMutex_;
  std::string raiseName_;
};

namespace kwin {
/// Runs `source` as a KWin script named `pluginName` (replacing one of that
/// name) over `bus`, the script written to a file in `XDG_RUNTIME_DIR`
/// (KWin reads it from there). Fails with KWin's error.
Result<void, std::string> runScript(sd_bus* bus, const std::string& pluginName, const std::string& source);
/// Unloads the script `pluginName`, if loaded.
void unloadScript(sd_bus* bus, const std::string& pluginName);
}  // namespace kwin

}  // namespace glintkey
