#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Geometry.h"
#include "core/Identifiers.h"
#include "core/Result.h"
#include "platform/Accessibility.h"
#include "platform/DesktopQueries.h"

namespace glintkey::kwin {

/// One window as our KWin script reports it.
struct Window {
  /// KWin's own id of the window (a UUID), what the raise script names.
  std::string id;
  PID pid{0};
  std::string caption;
  /// The window with KWin's decorations: what hides the windows behind it.
  GlobalRect frame;
  /// The client's surface: with a toolkit's own shadow around its window
  /// geometry, the whole of what it draws. Its corner is where a Wayland
  /// client's own coordinates start.
  GlobalRect buffer;
  /// The client area inside KWin's decorations.
  GlobalRect client;
  /// A panel or dock.
  bool dock = false;
  /// On Xwayland (it has an X window), which keeps X coordinates of its own.
  bool x11 = false;
  bool operator==(const Window&) const = default;
};

/// One report: what is shown now. Our GNOME Shell extension answers the
/// same report.
struct Report {
  /// The shown windows, frontmost first: minimised windows and those on
  /// other virtual desktops left out.
  std::vector<Window> windows;
  /// The outputs' rectangles in KWin's layout, in its order.
  std::vector<GlobalRect> screens;
  /// The active window's id; empty when none is active.
  std::string active;
  bool operator==(const Report&) const = default;

  const Window* find(std::string_view id) const;
};

/// Reads the script's report (JSON). Fails with what is wrong when the text
/// is not JSON, is not a report, or a window lacks a field or carries one of
/// the wrong type: a script of another version must not be half-read.
Result<Report, std::string> parseReport(std::string_view json);

/// Gives each window id (a UUID) a window number that stays with it for the
/// life of the process: the accessibility layer and the window list speak
/// in numbers. Not thread-safe; the caller locks.
class WindowNumbers {
 public:
  std::uint32_t numberOf(const std::string& id);
  /// The id that `number` was given; none when it was never given.
  std::optional<std::string> idOf(std::uint32_t number) const;

 private:
  std::vector<std::string> ids_;
};

/// The description keys of one window (number from `numbers`).
WindowDescription describe(const Window& window, std::uint32_t number);
/// The client windows of `pid` (panels left out): the client rectangle,
/// the caption, and the buffer's margin around the client as what the
/// application draws outside its window (its shadow).
std::vector<ClientWindow> clientWindowsOf(const Report& report, PID pid, WindowNumbers& numbers);
/// The screens as displays: the one at the layout's origin first.
std::vector<Display> displaysOf(const Report& report);

/// Pairs an accessible window of `pid`, whose extents are relative to its
/// surface, with one of KWin's windows, and says where the origin of the
/// coordinates it reports lies on screen. KWin tells the surface exactly,
/// so the frame's size picks the window: the whole surface (GTK 3 and
/// Chromium with their shadows, Qt 6 under KWin's decorations) or the
/// window geometry inside it (GTK 4 without its shadow). Xwayland windows
/// never pair. The caption breaks a tie; none when still not certain.
/// `numberOf` gives a window's number.
template <typename NumberOf>
std::optional<WindowOrigin> pairRelativeWindow(PID pid, const GlobalRect& frame, std::string_view name,
                                               std::span<const Window> windows, NumberOf numberOf);

/// The JavaScript of the script that reports to `service` (our bus name)
/// at `kReportPath`.
std::string reportScript(std::string_view service);
/// The JavaScript of a one-shot script that activates (and so raises) the
/// window `id`.
std::string raiseScript(std::string_view id);

/// Where and how the script reports: `Windows(s report)`.
inline constexpr const char* kReportPath = "/com/orvello/Glintkey/KWin";
inline constexpr const char* kReportInterface = "com.orvello.Glintkey.KWin";

namespace detail {
/// The origin of `frame`'s coordinates if `w` is the window it describes.
std::optional<GlobalPoint> originIn(const GlobalRect& frame, const Window& w);
}  // namespace detail

template <typename NumberOf>
std::optional<WindowOrigin> pairRelativeWindow(PID pid, const GlobalRect& frame, std::string_view name,
                                               std::span<const Window> windows, NumberOf numberOf) {
  if (frame.isEmpty()) return std::nullopt;
  std::optional<WindowOrigin> fit, named;
  int fitCount = 0, namedCount = 0;
  for (const Window& w : windows) {
    if (w.pid != pid) continue;
    const auto origin = detail::originIn(frame, w);
    if (!origin) continue;
    const WindowOrigin found{WindowID(numberOf(w.id)), *origin};
    fit = found;
    ++fitCount;
    if (w.caption == name) {
      named = found;
      ++namedCount;
    }
  }
  if (fitCount == 1) return fit;
  if (namedCount == 1) return named;
  return std::nullopt;
}

}  // namespace glintkey::kwin
