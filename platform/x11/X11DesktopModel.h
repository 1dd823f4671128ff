#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Geometry.h"
#include "core/Identifiers.h"
#include "core/WindowDescription.h"
#include "platform/DesktopQueries.h"

// The X11 desktop queries in two halves: X11Desktop talks to the server and
// gathers raw facts; the functions here turn those facts into the desktop
// values. They are pure so that malformed properties and the layer rules can
// be tested without a server.
namespace glintkey::x11 {

/// One window property as the server returned it. `type` is an atom (0 when
/// the property is not set), `format` is 8, 16 or 32, `length` counts items of
/// that format and `data` holds their bytes (32-bit items in host byte order).
struct RawProperty {
  std::uint32_t type = 0;
  std::uint8_t format = 0;
  std::uint32_t length = 0;
  std::string data;
  bool operator==(const RawProperty&) const = default;
};

/// The 32-bit items of a property of the given type; empty when the property
/// is missing, of another type or format, or its data does not match its
/// length. Such properties count as absent, never as an error.
std::vector<std::uint32_t> words(const std::optional<RawProperty>& p, std::uint32_t type);
/// The first 32-bit item, as `words`.
std::optional<std::uint32_t> firstWord(const std::optional<RawProperty>& p, std::uint32_t type);
/// The bytes of an 8-bit property of the given type, as `words`.
std::optional<std::string> bytes(const std::optional<RawProperty>& p, std::uint32_t type);

/// The margins of a `_GTK_FRAME_EXTENTS` value (CARDINAL left, right, top,
/// bottom); absent unless it holds exactly four items.
std::optional<FrameExtents> frameExtents(const std::optional<RawProperty>& p);

/// The process id of a `_NET_WM_PID` value; absent for 0 and for values that
/// do not fit a signed 32-bit id.
std::optional<PID> processID(std::optional<std::uint32_t> raw);
/// The application name in a `WM_CLASS` value ("instance\0class\0"): the
/// class, or the instance when the class is empty; absent when both are.
std::optional<std::string> applicationClass(std::string_view wmClass);
/// ISO 8859-1 text (the `STRING` type) as UTF-8.
std::string latin1ToUtf8(std::string_view text);

/// Layers reported for X windows. Normal windows sit at 0 and panels at the
/// dock layer. Override-redirect windows of other processes (menus, tooltips,
/// popups) get the pop-up menu layer: above every ordinary window and panel,
/// so they hide what lies behind them, and the scan plan reads them as their
/// owner's popups. Our own override-redirect windows are the overlay panels.
namespace Layer {
inline constexpr int normal = 0;
inline constexpr int dock = 20;
inline constexpr int popup = 101;
inline constexpr int overlay = 1000;
}  // namespace Layer

/// The facts gathered for one viewable top-level window.
struct WindowFacts {
  /// The client window: the window carrying the application's properties.
  std::uint32_t client = 0;
  bool overrideRedirect = false;
  /// The top-level (window-manager frame) rectangle in root coordinates,
  /// decorations and border included.
  GlobalRect frame;
  std::optional<PID> pid;
  bool isDock = false;
  /// A desktop-background window (icons drawn on the root); never listed.
  bool isDesktop = false;
  /// `_NET_WM_STATE` holds `_NET_WM_STATE_MODAL`: a modal dialog.
  bool isModal = false;
  /// A popup typed as a menu, dropdown menu or combo list.
  bool isMenu = false;
  std::optional<std::string> className;
  /// `_NET_WM_WINDOW_OPACITY`, 0xffffffff being opaque.
  std::optional<std::uint32_t> opacity;
  bool operator==(const WindowFacts&) const = default;
};

int layerOf(const WindowFacts& w, PID self);

/// The window description of one window; absent for desktop-background
/// windows. A window whose owner cannot be learned is described as owned by
/// process 0, so that it still hides what lies behind it.
std::optional<WindowDescription> describe(const WindowFacts& w, PID self);

/// The descriptions of `windows` (front to back), in the same order.
std::vector<WindowDescription> describeAll(const std::vector<WindowFacts>& windows, PID self);

/// The running-application facts: the owner of the active window and the
/// owner of the first dock-type window in `windows` (front to back).
RunningAppFacts appFacts(std::optional<PID> activeOwner, const std::vector<WindowFacts>& windows);

/// One RandR monitor.
struct Monitor {
  std::uint32_t name = 0;  // the monitor's name atom, unique per server
  bool primary = false;
  GlobalRect bounds;
  bool operator==(const Monitor&) const = default;
};

/// The displays for the given monitors: the primary one first, the others in
/// server order. With no monitors (no RandR, or none active) one display the
/// size of the root window, when that is known.
std::vector<Display> displaysFrom(const std::vector<Monitor>& monitors, std::optional<GlobalRect> root);

}  // namespace glintkey::x11
