/*
 * Paints a notice off screen into a transparent image as large as the display and passes the
 * pixels to the platform's surfaces. `show` asks for the display at each message, has `paint`
 * build the image, presents it and starts a one-shot timer, whose timeout presents an empty list.
 */
#include "app/overlay/NoticeImages.h"

#include <QImage>
#include <QPainter>
#include <cstring>

namespace glintkey {

NoticeImages::NoticeImages(PixelOverlay& surfaces, DisplaySource display, NoticeTiming timing)
    : surfaces_(surfaces), display_(std::move(display)), timing_(timing) {
  hold_.setSingleShot(true);
  QObject::connect(&hold_, &QTimer::timeout, [this] { surfaces_.present({}); });
}

OverlayPixels NoticeImages::paint(std::string_view message, const Display& display, int scale) {
  const int width = static_cast<int>(display.bounds.width) * scale;
  const int height = static_cast<int>(display.bounds.height) * scale;
  OverlayPixels out{display, width, height, scale, {}};
  if (width <= 0 || height <= 0) return out;
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  // The panel is never shown: it only draws itself into the image.
  NoticePanel panel(Backdrop::translucent);
  panel.setMessage(QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
  const QRect whole(0, 0, static_cast<int>(display.bounds.width), static_cast<int>(display.bounds.height));
  // Both frames start at 0, so the pill is placed relative to the display, wherever that lies on
  // the desktop.
  const QRect frame = NoticeQt::frameFor(panel.sizeHint(), NoticeScreen{whole, whole});
  panel.resize(frame.size());
  {
    QPainter painter(&image);
    // Leaving out the window background flag keeps the pixels around the pill transparent.
    panel.render(&painter, frame.topLeft(), QRegion(), QWidget::DrawChildren);
  }
  out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * width, image.constScanLine(y),
                static_cast<std::size_t>(width) * 4);
  return out;
}

void NoticeImages::show(std::string_view message) {
  // Stopped first so that an earlier message's timeout cannot cut this one short, and so that
  // `isShowing` is false when there is no display.
  hold_.stop();
  const auto display = display_();
  if (!display) {
    surfaces_.present({});
    return;
  }
  const OverlayPixels image = paint(message, *display, surfaces_.scaleOf(*display));
  surfaces_.present(std::span(&image, 1));
  hold_.start(timing_.hold);
}

}  // namespace glintkey
