#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/PixelOverlay.h"
#include "platform/wayland/WaylandConnection.h"

struct wl_buffer;
struct zwlr_layer_surface_v1;

namespace glintkey {

/// The overlay on a wlroots compositor: one layer surface per output on the
/// overlay layer, anchored to all four edges (so it covers the output),
/// taking no space from others, transparent where nothing is painted, and
/// letting the pointer through. It also serves the keyboard capture: while
/// `holdKeyboard(true)` every output has a surface and they take the
/// keyboard exclusively (and pointer presses, which end the labels), until
/// `holdKeyboard(false)`. A surface exists only while it shows an image or
/// holds the keyboard. Main thread only.
class WaylandLayerOverlay final : public PixelOverlay {
 public:
  /// Null when the compositor has no layer shell. `scope` tells the
  /// compositor what the surfaces are for.
  static std::unique_ptr<WaylandLayerOverlay> create(WaylandConnection& connection,
                                                     std::string scope = "glintkey-labels");
  ~WaylandLayerOverlay() override;
  WaylandLayerOverlay(const WaylandLayerOverlay&) = delete;
  WaylandLayerOverlay& operator=(const WaylandLayerOverlay&) = delete;

  int scaleOf(const Display& display) override;
  void present(std::span<const OverlayPixels> images) override;

  /// Takes (or gives back) the keyboard through the overlay's surfaces.
  void holdKeyboard(bool hold);
  bool holdsKeyboard() const { return holdKeyboard_; }
  /// Whether `surface` is one of ours (for keyboard focus events).
  bool owns(wl_surface* surface) const;
  /// The outputs a surface covers now, by name.
  std::vector<std::string> shownOutputs() const;

  struct Surface;

 private:
  WaylandLayerOverlay(WaylandConnection& connection, std::string scope);
  WaylandConnection::Output* outputFor(const Display& display) const;
  Surface& surfaceFor(WaylandConnection::Output& output);
  void drop(WaylandConnection::Output* output);
  void commit(Surface& surface);
  void sync();

  WaylandConnection& connection_;
  std::string scope_;
  std::vector<std::unique_ptr<Surface>> surfaces_;
  bool holdKeyboard_ = false;
};

}  // namespace glintkey
