#include "app/look/StatusItemIcon.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

#include "app/look/BadgeStyle.h"

namespace glintkey::StatusItemIcon {
namespace {

// The letters are laid out at this pixel size and scaled down to 8, since
// QFont takes only whole pixel sizes and the glyph outlines scale exactly.
constexpr double kReferencePixelSize = 80;
constexpr double kLetterSize = 8;
constexpr QPointF kLettersCentre{9, 9.3};
const QRectF kPlate(0.5, 2.5, 17, 13);
constexpr double kPlateRadius = 3.4;
/// The coloured icon's rim: one pixel at 1×, enough to outline the plate on
/// a light panel; on a dark one it merges into the panel and the yellow
/// inside it gives the shape.
constexpr double kRimWidth = 1;

/// "GK" centred in the plate, in the painter's coordinates.
QPainterPath letters() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(static_cast<int>(kReferencePixelSize));
  font.setWeight(QFont::Black);
  const QString text = QStringLiteral("GK");
  const QFontMetricsF metrics(font);
  const double width = metrics.horizontalAdvance(text);
  const double height = metrics.ascent() + metrics.descent();
  QPainterPath path;
  path.addText(QPointF(-width / 2, -height / 2 + metrics.ascent()), font, text);
  const double scale = kLetterSize / kReferencePixelSize;
  QTransform place;
  place.translate(kLettersCentre.x(), kLettersCentre.y());
  place.scale(scale, scale);
  return place.map(path);
}

QImage blank(double devicePixelRatio) {
  const int pixels = static_cast<int>(std::lround(side * devicePixelRatio));
  QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  result.setDevicePixelRatio(devicePixelRatio);
  result.fill(Qt::transparent);
  return result;
}

void describe(QImage& image) {
  image.setText(QStringLiteral("Description"), QString::fromUtf8(description.data(), description.size()));
}

}  // namespace

bool draw(QPainter& painter, const QColor& colour) {
  if (!painter.isActive()) return false;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath plate;
  plate.addRoundedRect(kPlate, kPlateRadius, kPlateRadius);
  painter.fillPath(plate, colour);
  // What is drawn now erases: the letters become holes in the plate.
  painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
  painter.fillPath(letters(), Qt::black);
  painter.restore();
  return true;
}

bool drawColoured(QPainter& painter) {
  if (!painter.isActive()) return false;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath plate;
  plate.addRoundedRect(kPlate, kPlateRadius, kPlateRadius);
  QLinearGradient fill(kPlate.topLeft(), kPlate.bottomLeft());
  fill.setStops(BadgeStyle::gradient());
  painter.fillPath(plate, fill);
  // The rim lies inside the plate, so the icon keeps its size.
  const double half = kRimWidth / 2;
  QPainterPath rim;
  rim.addRoundedRect(kPlate.adjusted(half, half, -half, -half), kPlateRadius - half, kPlateRadius - half);
  painter.strokePath(rim, QPen(BadgeStyle::text(), kRimWidth));
  painter.fillPath(letters(), BadgeStyle::text());
  painter.restore();
  return true;
}

QImage image(double devicePixelRatio, const QColor& colour) {
  QImage result = blank(devicePixelRatio);
  QPainter painter(&result);
  draw(painter, colour);
  painter.end();
  describe(result);
  return result;
}

QImage colouredImage(double devicePixelRatio) {
  QImage result = blank(devicePixelRatio);
  QPainter painter(&result);
  drawColoured(painter);
  painter.end();
  describe(result);
  return result;
}

// 1× and 2× of the 18-pixel square, and the sides trays scale to.
constexpr double kTrayRatios[] = {1.0, 2.0, 22.0 / side, 24.0 / side, 32.0 / side};

const QIcon& shared() {
  static const QIcon icon = [] {
    QIcon made;
    for (const double ratio : kTrayRatios) made.addPixmap(QPixmap::fromImage(colouredImage(ratio)));
    return made;
  }();
  return icon;
}

QIcon symbolic(const QColor& colour) {
  QIcon made;
  for (const double ratio : kTrayRatios) made.addPixmap(QPixmap::fromImage(image(ratio, colour)));
  return made;
}

}  // namespace glintkey::StatusItemIcon
