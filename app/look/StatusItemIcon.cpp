/*
 * Draws the tray icon as a filled plate and then erases the letters from it, leaving real
 * transparency. The image function supplies a clear surface for this, and the shared icon is
 * assembled from two such images.
 */
#include "app/look/StatusItemIcon.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace glintkey::StatusItemIcon {
namespace {

// The letters are laid out at this pixel size and scaled down to 8, since
// QFont takes only whole pixel sizes and the glyph outlines scale exactly.
constexpr double kReferencePixelSize = 80;
constexpr double kLetterSize = 8;
// The plate spans 0.5 to 17.5 across and 2.5 to 15.5 down, so its middle is (9, 9); the line box
// is centred 0.3 lower.
constexpr QPointF kLettersCentre{9, 9.3};

}  // namespace

// The letters erase whatever the target already holds beneath them, not just the plate, so an
// opaque surface would get holes as well.
bool draw(QPainter& painter, const QColor& colour) {
  if (!painter.isActive()) return false;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  QPainterPath plate;
  plate.setFillRule(Qt::WindingFill);
  plate.addRoundedRect(QRectF(0.5, 2.5, 17, 13), 3.4, 3.4);
  painter.fillPath(plate, colour);

  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(static_cast<int>(kReferencePixelSize));
  font.setWeight(QFont::Black);
  const QString letters = QStringLiteral("GK");
  const QFontMetricsF metrics(font);
  const double scale = kLetterSize / kReferencePixelSize;
  const double width = metrics.horizontalAdvance(letters);
  const double height = metrics.ascent() + metrics.descent();
  QPainterPath text;
  text.addText(QPointF(-width / 2, -height / 2 + metrics.ascent()), font, letters);

  // What is drawn now erases: the letters become holes in the plate.
  painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
  painter.translate(kLettersCentre);
  painter.scale(scale, scale);
  // Only the alpha of this colour counts in the erasing mode; an opaque one removes the plate
  // completely.
  painter.fillPath(text, Qt::black);
  painter.restore();
  return true;
}

QImage image(double devicePixelRatio, const QColor& colour) {
  // Rounded to the nearest pixel: a ratio of 1.25 gives 22.5, which becomes 23.
  const int pixels = static_cast<int>(std::lround(side * devicePixelRatio));
  QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  result.setDevicePixelRatio(devicePixelRatio);
  result.fill(Qt::transparent);
  QPainter painter(&result);
  draw(painter, colour);
  painter.end();
  result.setText(QStringLiteral("Description"), QString::fromUtf8(description.data(), description.size()));
  return result;
}

const QIcon& shared() {
  static const QIcon icon = [] {
    QIcon made;
    // Each pixmap keeps its image's pixel ratio, so the 18 and 36 pixel versions both count as 18
    // logical pixels. Pixmaps need a running QGuiApplication, so the first call must come after it
    // is created.
    made.addPixmap(QPixmap::fromImage(image(1)));
    made.addPixmap(QPixmap::fromImage(image(2)));
    made.setIsMask(true);
    return made;
  }();
  return icon;
}

}  // namespace glintkey::StatusItemIcon
