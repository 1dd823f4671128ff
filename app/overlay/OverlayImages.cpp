/*
 * Turns each display's badges into one image of the whole display and presents all the images
 * together. `show` keeps a canvas per display id, so texts laid out for one call are reused by the
 * next, and `paint` copies the drawn rows into a plain pixel buffer.
 */
#include "app/overlay/OverlayImages.h"

#include <QImage>
#include <QPainter>
#include <cstring>

namespace glintkey {

OverlayPixels OverlayImages::paint(BadgeCanvas& canvas, const Display& display,
                                   const std::vector<Badge>& badges, int scale) {
  // The fraction is dropped before scaling: a width of 1280.5 at scale 2 gives 2560 pixels, not
  // 2561.
  const int width = static_cast<int>(display.bounds.width) * scale;
  const int height = static_cast<int>(display.bounds.height) * scale;
  OverlayPixels out{display, width, height, scale, {}};
  if (width <= 0 || height <= 0) return out;
  // Premultiplied ARGB in the host's byte order is the compositor's ARGB8888.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  canvas.setBadges(badges);
  {
    QPainter painter(&image);
    canvas.paint(painter, QRectF(0, 0, display.bounds.width, display.bounds.height));
  }
  out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * width, image.constScanLine(y),
                static_cast<std::size_t>(width) * 4);
  return out;
}

void OverlayImages::show(const std::vector<DisplayBadges>& badges, double) {
  std::vector<OverlayPixels> images;
  shown_.clear();
  for (const DisplayBadges& entry : badges) {
    // A display without badges gets no image and no entry in `shown_`.
    if (entry.badges.empty()) continue;
    BadgeCanvas& canvas = canvases_[entry.display.id];
    images.push_back(paint(canvas, entry.display, entry.badges, surfaces_.scaleOf(entry.display)));
    shown_.push_back(entry.display.bounds);
  }
  // A session's end forgets the labels, as a fresh overlay has none.
  if (images.empty()) {
    for (auto& [id, canvas] : canvases_) canvas.forgetLabels();
  }
  // Reached with an empty list too, which is how the last labels are taken down.
  surfaces_.present(images);
}

}  // namespace glintkey
