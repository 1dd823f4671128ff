#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/Geometry.h"

namespace glintkey {

/// One display's overlay, painted: premultiplied ARGB pixels (32 bits each,
/// in the host's byte order, rows `pixelWidth` long and unpadded), `scale`
/// buffer pixels per unit of the display's bounds.
struct OverlayPixels {
  Display display;
  int pixelWidth = 0;
  int pixelHeight = 0;
  int scale = 1;
  std::vector<std::uint32_t> pixels;
  bool operator==(const OverlayPixels&) const = default;
};

/// A desktop surface over each display that shows images painted elsewhere.
/// Where the toolkit's own windows cannot float over everything (on Wayland
/// a normal window cannot), the labels are painted into images and handed
/// here. Main thread only.
class PixelOverlay {
 public:
  virtual ~PixelOverlay() = default;

  /// The buffer pixels per unit of `display`'s bounds, to paint at; 1 when
  /// the display is not known.
  virtual int scaleOf(const Display& display) = 0;
  /// Shows exactly `images`, each over its display, and removes the images
  /// of every other display; an empty list removes them all.
  virtual void present(std::span<const OverlayPixels> images) = 0;
};

}  // namespace glintkey
