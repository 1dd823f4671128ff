// platform/atspi/: where elements lie on screen: window-relative extents moved by their window's
// content origin, the windows they lie in, and the scale of an application's units.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Geometry.h"
#include "platform/Accessibility.h"
#include "platform/atspi/AtspiApplication.h"
#include "platform/atspi/AtspiConnections.h"
#include "platform/atspi/AtspiReplies.h"
#include "platform/atspi/AtspiWindowPairing.h"

namespace glintkey {

/// `r` with every coordinate multiplied by `scale`.
GlobalRect scaled(const GlobalRect& r, double scale);

/// The geometry of one lane's applications. For toolkits whose extents are
/// relative to the window, it remembers which window each element lies in
/// and where each window's content lies on screen (`AtspiWindowMemory`).
class AtspiGeometry {
 public:
  /// Deeper than this, a parent chain is a cycle or a broken tree.
  static constexpr int maxTreeDepth = 256;
  /// Elements whose window is remembered, per application, at most.
  /// Toolkits name new objects for new widgets, so the memory of one that
  /// runs long would only grow; past this it starts afresh (each walk
  /// relearns it from the application down).
  static constexpr std::size_t maxRememberedElements = 50'000;
  /// How deep below a window, and how many elements per level, are read to
  /// find where its content lies in its surface: toolkits wrap their
  /// content in a few layers that cover the surface (Chromium in three).
  static constexpr int maxContentDepth = 4;
  static constexpr std::size_t maxContentElements = 64;

  AtspiGeometry(AtspiConnections& connections, AtspiApplications& applications,
                const AXWindowSystem& windowSystem)
      : connections_(connections), applications_(applications), windowSystem_(windowSystem) {}

  /// Whether an application's extents are relative to its window: its
  /// toolkit's habit, or the desktop's (Wayland, through the window system).
  bool extentsRelative(const std::string& bus);
  /// Children lie in their parent's window; the application's children are
  /// windows themselves.
  void inheritWindow(const AXElement& parent, const std::vector<AXElement>& children);
  /// The accessible window `element` lies in, from what is known or else
  /// from its parent chain.
  std::optional<std::string> windowOf(const AXElement& element);
  /// Pairs an accessible window of a window-relative application with its
  /// client window (through the window system's own pairing where it has
  /// one), and remembers where its content lies. A window whose frame
  /// pairs with nothing, while its process shows a smaller window, may
  /// draw a margin around its content (a shadow): it is paired by where its
  /// elements put the content in its surface (`contentInSurface`).
  std::optional<ContentWindow> pairContentWindow(const AXElement& window,
                                                 const std::optional<AtspiExtents>& extents,
                                                 std::string_view name);
  /// Where the content of `element`'s window lies on screen.
  std::optional<GlobalPoint> contentOriginOf(const AXElement& element);
  /// Extents in root coordinates: those of a window-relative application
  /// moved by their window's content origin; none when that is not known.
  std::optional<AtspiExtents> onScreen(const AXElement& element, const AtspiExtents& extents);

 private:
  /// Whether `pid` shows a window smaller than `surface` along one axis and
  /// no larger along the other: one it may draw inside such a surface with
  /// a margin.
  bool mayDrawWithMargin(PID pid, const GlobalRect& surface) const;
  /// `contentInSurface` of `window` (whose frame is `surface`), its
  /// elements read level by level down to `maxContentDepth`.
  std::optional<GlobalRect> readContentInSurface(const AXElement& window, const GlobalRect& surface);

  AtspiConnections& connections_;
  AtspiApplications& applications_;
  const AXWindowSystem& windowSystem_;
};

}  // namespace glintkey
