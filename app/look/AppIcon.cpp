/*
 * Paints the icon as vector shapes from back to front: square, plate, monogram, key cap, outer
 * border. `AppIcon::paint` is the one drawing routine; `image` runs it on a transparent image and
 * `AppIconView` on a widget. The helpers expect lengths already multiplied by the side.
 */
#include "app/look/AppIcon.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/look/BadgeStyle.h"

namespace glintkey {
namespace {

// Text is laid out at this pixel size and scaled to the exact, usually
// fractional, size the icon asks for; QFont only takes whole pixel sizes.
constexpr double kReferencePixelSize = 100;

QColor srgb(float red, float green, float blue, float alpha = 1) {
  return QColor::fromRgbF(red, green, blue, alpha);
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// A stroke that stays inside the shape: the outline is inset by half the
// line width, and so is its corner radius.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& colour, double width) {
  const double half = width / 2;
  QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  // With width 2 and radius 3 the path runs 1 inside the edge with radius 2, and the ink covers 0
  // to 2. The lower bound keeps the radius from going negative under a wide line.
  painter.strokePath(roundedRect(rect.adjusted(half, half, -half, -half), std::max(radius - half, 0.0)), pen);
}

QFont systemFont(QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(static_cast<int>(kReferencePixelSize));
  font.setWeight(weight);
  return font;
}

// Fills `text` of `pixelSize` so that its line box is centred on `centre`.
void drawCentredText(QPainter& painter, QFont font, const QString& text, double pixelSize, double kerning,
                     QPointF centre, const QColor& colour) {
  const double scale = pixelSize / kReferencePixelSize;
  // Set before measuring, so the box includes it, and divided by the scale that the painter
  // applies later: at side 100, -0.73 becomes about -1.67 here and is drawn as -0.73 again.
  if (kerning != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, kerning / scale);
  const QFontMetricsF metrics(font);
  const QSizeF box(metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent());
  QPainterPath path;
  // `addText` takes the baseline, hence the ascent: with ascent 90 and descent 30 the box runs
  // from -60 to 60 and the baseline is at 30.
  path.addText(QPointF(-box.width() / 2, -box.height() / 2 + metrics.ascent()), font, text);
  painter.save();
  painter.translate(centre);
  painter.scale(scale, scale);
  painter.fillPath(path, colour);
  painter.restore();
}

}  // namespace

// Side 102 gives 2; from 51 downward the border stays at 1.
double AppIcon::borderWidth() const { return std::max(size / 51, 1.0); }

void AppIcon::paint(QPainter& painter) const {
  if (size <= 0) return;
  const double s = size;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);

  const QRectF frame(0, 0, s, s);
  const double outerRadius = 0.225 * s;
  QLinearGradient background(frame.topLeft(), frame.bottomLeft());
  background.setColorAt(0, srgb(0.9f, 0.65f, 0.2f));
  background.setColorAt(1, srgb(0.7f, 0.48f, 0.09f));
  painter.fillPath(roundedRect(frame, outerRadius), background);

  // The plate sits high, leaving 0.032 of the side above it and 0.143 below, where the darker
  // square shows.
  const QRectF plate(0.058 * s, 0.032 * s, 0.883 * s, 0.825 * s);
  const double plateRadius = 0.182 * s;
  QLinearGradient plateFill(plate.topLeft(), plate.bottomLeft());
  plateFill.setStops(BadgeStyle::gradient());
  painter.fillPath(roundedRect(plate, plateRadius), plateFill);
  strokeInside(painter, plate, plateRadius, srgb(1.0f, 0.98f, 0.79f, 0.7f), s / 137);

  drawCentredText(painter, systemFont(QFont::Black), QStringLiteral("GK"), 0.437 * s, -0.0073 * s,
                  QPointF(0.5 * s, 0.473 * s), BadgeStyle::text());

  if (showsKeyGlyph()) {
    // A key cap seen from above: its outline and the deeper front edge.
    painter.setOpacity(0.72);
    const QRectF cap(0.748 * s, 0.085 * s, 0.13 * s, 0.118 * s);
    const double capRadius = 0.025 * s;
    strokeInside(painter, cap, capRadius, BadgeStyle::text(), std::max(0.02 * s, 1.0));
    // At side 100 the cap spans 8.5 to 20.3 vertically and this bar 16.1 to 17.7, just above the
    // outline's inner edge at 18.3.
    painter.fillRect(QRectF(cap.left() + 0.03 * s, cap.bottom() - 0.042 * s, cap.width() - 0.06 * s, 0.016 * s),
                     BadgeStyle::text());
    painter.setOpacity(1);
  }

  // Comes last because small icons overlap here: at side 16 the plate starts at about 0.51, under
  // a border covering 0 to 1.
  strokeInside(painter, frame, outerRadius, srgb(0.54f, 0.37f, 0.08f), borderWidth());
  painter.restore();
}

QImage AppIcon::image(double devicePixelRatio) const {
  // Rounded up so that a fractional edge keeps its pixel: side 33 at ratio 1.5 needs 49.5, so 50.
  // An empty icon still yields one transparent pixel.
  const int side = static_cast<int>(std::ceil(size * devicePixelRatio));
  QImage result(std::max(side, 1), std::max(side, 1), QImage::Format_ARGB32_Premultiplied);
  // Must precede the painter, which takes its scale from the image when it begins.
  result.setDevicePixelRatio(devicePixelRatio);
  result.fill(Qt::transparent);
  QPainter painter(&result);
  paint(painter);
  return result;
}

AppIconView::AppIconView(double size, QWidget* parent) : QWidget(parent), icon_{size} {
  // Only the widget is rounded up; a 40.5 icon keeps its size inside 41.
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TranslucentBackground);
}

void AppIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  icon_.paint(painter);
}

}  // namespace glintkey
