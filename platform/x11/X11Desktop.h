// platform/x11/: the X11 desktop: windows, displays, hot keys, the keyboard capture, layout lookups, clicks
// and raising windows.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/DesktopQueries.h"
#include "platform/x11/X11DesktopModel.h"

namespace glintkey {

/// Why the X11 desktop could not be opened.
enum class X11DesktopError {
  /// No X server answered at the display name (or `$DISPLAY`).
  cannotConnect,
  /// The server answered but has no screen of the number asked for.
  noScreen,
};

/// The desktop queries of an X11 session, over one XCB connection of its own.
///
/// Every query is answered afresh from the server; requests are sent in
/// batches and their replies collected afterwards, so a query costs a few
/// round trips whatever the number of windows. Errors are per request: a
/// window that vanishes mid-query, or a property of the wrong type, format or
/// length, leaves that fact absent and never aborts the query or the process.
/// A connection the server has closed answers every query with nothing.
///
/// Threads: the connection is thread-safe and the object holds nothing else
/// that changes after `open`, so any thread may call any query, also at the
/// same time as another thread.
class X11Desktop final : public DesktopQueries {
 public:
  /// Connects to `displayName`, or to `$DISPLAY` when it is empty.
  [[nodiscard]] static std::expected<std::unique_ptr<X11Desktop>, X11DesktopError> open(
      const std::string& displayName = {});

  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  std::vector<WindowDescription> windowList() override;
  std::vector<Display> displays() override;
  RunningAppFacts runningApps() override;
  std::vector<ClientWindow> clientWindows(PID pid) override;
  PID selfPID() const override;

  /// The viewable top-level windows front to back, as gathered for
  /// `windowList` and `runningApps`.
  std::vector<x11::WindowFacts> windowFacts();

 private:
  struct Connection;
  explicit X11Desktop(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace glintkey
