#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Geometry.h"
#include "core/Identifiers.h"
#include "core/WindowDescription.h"

namespace glintkey {

/// The keys of a window description. The window model reads these exact
/// strings; the desktop queries write them.
namespace WindowKey {
inline constexpr std::string_view number = "kCGWindowNumber";
inline constexpr std::string_view ownerPID = "kCGWindowOwnerPID";
inline constexpr std::string_view layer = "kCGWindowLayer";
inline constexpr std::string_view bounds = "kCGWindowBounds";
inline constexpr std::string_view ownerName = "kCGWindowOwnerName";
inline constexpr std::string_view alpha = "kCGWindowAlpha";
/// Our own keys, 1 when set: a modal dialog; an open menu or list.
inline constexpr std::string_view modal = "glintkeyWindowModal";
inline constexpr std::string_view menu = "glintkeyWindowMenu";
/// The keys of the nested bounds map.
inline constexpr std::string_view x = "X";
inline constexpr std::string_view y = "Y";
inline constexpr std::string_view width = "Width";
inline constexpr std::string_view height = "Height";
}  // namespace WindowKey

/// What the window system knows about running applications.
struct RunningAppFacts {
  /// The process owning the active window; absent when nothing is active.
  std::optional<PID> frontmost;
  /// The process owning the first dock or panel window, front to back.
  std::optional<PID> dock;
  bool operator==(const RunningAppFacts&) const = default;
};

/// How far inside its client window an application draws its window, on
/// each side, in pixels: toolkits that draw their own decorations keep a
/// margin for shadows and resize borders there.
struct FrameExtents {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
  bool operator==(const FrameExtents&) const = default;
};

/// One mapped top-level client window of an application, as the window
/// manager lists it. The accessibility layer pairs accessible windows with
/// these to learn their window numbers.
struct ClientWindow {
  WindowID id{0};
  PID pid{0};
  /// The client area in root coordinates, window-manager decorations excluded.
  GlobalRect frame;
  /// The window title, UTF-8; empty when the window has none.
  std::string name;
  /// The margins the application declares around what it draws; absent
  /// when it declares none (it may still keep a margin).
  std::optional<FrameExtents> frameExtents;
  bool operator==(const ClientWindow&) const = default;
};

/// The desktop facts a scan starts from: the on-screen windows, the displays
/// and the running applications. An interface so that the scan model's
/// drivers can be tested against an in-memory desktop.
///
/// No query reports an error: a failed query answers with an empty list or
/// absent facts, and a scan then simply finds less.
class DesktopQueries {
 public:
  virtual ~DesktopQueries() = default;

  /// The on-screen windows, frontmost first, described with the `WindowKey`
  /// keys.
  virtual std::vector<WindowDescription> windowList() = 0;
  /// The active displays, the primary one first, bounds in global space.
  virtual std::vector<Display> displays() = 0;
  virtual RunningAppFacts runningApps() = 0;
  /// The visible client windows owned by `pid`, in the window manager's
  /// client-list order.
  virtual std::vector<ClientWindow> clientWindows(PID pid) = 0;
  /// This process.
  virtual PID selfPID() const = 0;
};

}  // namespace glintkey
