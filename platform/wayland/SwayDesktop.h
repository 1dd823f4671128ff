#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "platform/Accessibility.h"
#include "platform/DesktopQueries.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayTree.h"

namespace glintkey {

/// The desktop queries of a sway session, from its layout tree over the IPC
/// socket: the shown windows of every output with their stacking, the
/// outputs, and the focused window's application. Wayland gives a client no
/// view of other clients' windows; the compositor's tree is the only source.
///
/// With a `SwayEvents` subscription calling `markStale` on every window and
/// workspace event, the tree is kept between queries for a moment (the
/// queries of one scan), until the next event; without one every query
/// reads it afresh. Not longer: sway sends no event when it arranges a
/// window anew (a title bar added after its first frame, a sibling's
/// arrival shrinking it), so a kept tree goes stale silently. A read costs
/// about 0.3 ms. A query that cannot reach the compositor answers with
/// nothing.
///
/// Threads: any thread may call any query; one request is on the socket at
/// a time.
class SwayDesktop final : public DesktopQueries {
 public:
  /// How long a kept tree serves: about one scan's queries.
  static constexpr std::chrono::milliseconds kKeptTreeLife{100};

  /// Connects to `socketPath` (normally `SWAYSOCK`).
  static Result<std::unique_ptr<SwayDesktop>, std::string> open(const std::string& socketPath);
  explicit SwayDesktop(std::unique_ptr<sway::IpcConnection> connection);

  std::vector<WindowDescription> windowList() override;
  std::vector<Display> displays() override;
  RunningAppFacts runningApps() override;
  /// The pid's windows with their content rectangles (decorations excluded)
  /// and titles; numbered by container id.
  std::vector<ClientWindow> clientWindows(PID pid) override;
  PID selfPID() const override;

  /// Whether `pid` shows a window of its own on Wayland (not on Xwayland):
  /// its accessible extents are then relative to its windows.
  bool hasNativeWindow(PID pid);
  /// `sway::pairRelativeWindow` over the windows shown now.
  std::optional<WindowOrigin> pairRelativeWindow(PID pid, const GlobalRect& frame, std::string_view name);

  /// The layout tree as now known; fails with why it could not be read.
  Result<sway::Tree, std::string> tree();
  /// Runs sway commands (";"-separated); fails with sway's error text.
  Result<std::monostate, std::string> runCommand(const std::string& command);
  /// Any request: its reply's payload, or why there is none.
  Result<std::string, std::string> request(sway::MessageType type, const std::string& payload);
  /// Focuses (and so raises and shows) the window of container `conId`.
  bool focus(std::int64_t conId);

  /// Tells that the tree changed; the next query reads it again.
  void markStale() { stale_ = true; }
  /// From now on the tree is kept between queries until `markStale`, for
  /// `kKeptTreeLife` at most.
  void keepTreeUntilStale() { keepTree_ = true; }

 private:
  std::mutex mutex_;
  std::unique_ptr<sway::IpcConnection> connection_;
  std::optional<sway::Tree> kept_;
  std::atomic<bool> stale_{true};
  std::atomic<bool> keepTree_{false};
  std::chrono::steady_clock::time_point keptAt_;
};

namespace sway {

/// The description keys of one window for the window model.
WindowDescription describe(const Window& window);
/// The outputs as displays: the one at the layout's origin first (where
/// the other platform keeps its primary display), the others in tree order.
std::vector<Display> displaysOf(const Tree& tree);
/// The client windows of `pid` in tree order.
std::vector<ClientWindow> clientWindowsOf(const Tree& tree, PID pid);

}  // namespace sway

}  // namespace glintkey
