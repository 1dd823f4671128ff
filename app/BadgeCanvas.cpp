/*
 * Draws rounded badges with soft shadows by stamping small cached images. paint calls place for
 * each badge's rectangle and laid-out label, then stamps shadows, faces and glyphs, rendering a
 * piece when it is first needed. Labels are built from text shapes cached by text alone, so a
 * changed typed count reuses the layout. Sprites and glyphs are also keyed by device pixel ratio,
 * so displays of different scale do not share images. The maps keep their entries' addresses while
 * they grow, which the returned references and the label pointers in Placed rely on.
 */
#include "app/BadgeCanvas.h"

#include <QBitmap>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "badge/BadgeStyle.h"

namespace glintkey {
namespace {

// Glyph images reach this far left and right of the glyph's advance, for
// letters whose ink overhangs it.
constexpr int kGlyphOverhang = 2;

// Insets by half a pixel so that a border one pixel wide, centred on the path, fills whole pixels:
// a width of 40 gives edges at 0.5 and 39.5, and the stroke covers 0 to 40.
QRectF shapeRect(const QRectF& rect) { return rect.adjusted(0.5, 0.5, -0.5, -0.5); }

// An image of `size` logical pixels for `devicePixelRatio`, transparent.
QImage blankImage(QSizeF size, double devicePixelRatio) {
  // Rounded up so that no part is cut off, and at least one pixel each way so that a painter can
  // open the image: 10.5 at a ratio of 1.5 is 15.75 and becomes 16.
  QImage image(std::max(1, static_cast<int>(std::ceil(size.width() * devicePixelRatio))),
               std::max(1, static_cast<int>(std::ceil(size.height() * devicePixelRatio))),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  // A new QImage holds undefined pixels until it is filled.
  image.fill(Qt::transparent);
  return image;
}

QPainterPath badgeShape(QSizeF size) {
  QPainterPath shape;
  shape.addRoundedRect(shapeRect(QRectF(QPointF(0, 0), size)), BadgeStyle::cornerRadius,
                       BadgeStyle::cornerRadius);
  return shape;
}

// A separable Gaussian over a single-channel buffer; the edges clamp to 0,
// which is what lies outside the sprite.
void blur(std::vector<float>& values, int width, int height, double sigma) {
  // Three deviations each way: a sigma of 2 gives a radius of 6 and a kernel of 13 weights.
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  // A sigma of zero leaves the values as they are and keeps the division by sigma below from being
  // reached.
  if (radius <= 0) return;
  std::vector<float> kernel(2 * radius + 1);
  float sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    kernel[i + radius] = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
    sum += kernel[i + radius];
  }
  // The weights now sum to one, so an evenly covered area keeps its value away from the edges.
  for (float& k : kernel) k /= sum;

  // The rows are blurred into a second buffer, since writing in place would feed already blurred
  // values to the next pixel. The column pass reads that buffer and can write back into values.
  std::vector<float> pass(values.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float total = 0;
      // The range is cut to the row: at x = 1 with a radius of 6 it starts at -1 instead of -6.
      for (int i = std::max(-radius, -x); i <= std::min(radius, width - 1 - x); ++i) {
        total += kernel[i + radius] * values[y * width + x + i];
      }
      pass[y * width + x] = total;
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float total = 0;
      for (int i = std::max(-radius, -y); i <= std::min(radius, height - 1 - y); ++i) {
        total += kernel[i + radius] * pass[(y + i) * width + x];
      }
      values[y * width + x] = total;
    }
  }
}

}  // namespace

ShadowImage ShadowSprite::make(const QPainterPath& shape, QSizeF size, double devicePixelRatio,
                               const QImage* cover) {
  // The blur value of a shadow is about twice the Gaussian's deviation; three
  // deviations hold all but a trace of it.
  const double sigma = BadgeStyle::shadowBlur / 2;
  // The margin leaves room for the blur on each side: a sigma of 2 gives 6, so a 40 by 20 shape
  // gets a 52 by 32 image.
  const int margin = static_cast<int>(std::ceil(3 * sigma));
  const QSizeF spread(size.width() + 2 * margin, size.height() + 2 * margin);
  QImage coverage = blankImage(spread, devicePixelRatio);
  {
    // The painter lives in its own block so that it has finished before the pixels are read below.
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(margin, margin);
    painter.fillPath(shape, Qt::black);
  }

  // From here on the sizes are device pixels, which is why sigma is scaled by the ratio for the
  // blur.
  const int width = coverage.width();
  const int height = coverage.height();
  std::vector<float> alpha(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
    for (int x = 0; x < width; ++x) alpha[y * width + x] = qAlpha(row[x]) / 255.0f;
  }
  blur(alpha, width, height, sigma * devicePixelRatio);

  // The shadow sits one point lower than its shape; the cover does not.
  const int shift = static_cast<int>(std::lround(BadgeStyle::shadowOffsetY * devicePixelRatio));
  const int coverLeft = static_cast<int>(std::lround(margin * devicePixelRatio));
  // The sprite is later stamped lower by the shadow offset, so the cover's top lies that much
  // higher within it. With a margin of 6, an offset of 1 and a ratio of 2, the cover starts at
  // column 12 and row 10.
  const int coverTop = coverLeft - shift;
  const QColor& colour = BadgeStyle::shadow();
  QImage sprite(width, height, QImage::Format_ARGB32_Premultiplied);
  QRect inked;
  for (int y = 0; y < height; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(sprite.scanLine(y));
    for (int x = 0; x < width; ++x) {
      int a = std::clamp(static_cast<int>(std::lround(alpha[y * width + x] * colour.alphaF() * 255)), 0, 255);
      const QPoint under(x - coverLeft, y - coverTop);
      // The bounds are tested before pixel is called, as the sprite reaches beyond the cover. Only
      // fully opaque pixels hide the shadow; under the smoothed edge it stays.
      if (cover != nullptr && cover->rect().contains(under) && qAlpha(cover->pixel(under)) == 255) a = 0;
      row[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), a));
      // Grows the bounding rectangle of the pixels that are not fully transparent, for the
      // trimming below.
      if (a != 0) inked |= QRect(x, y, 1, 1);
    }
  }

  ShadowImage result;
  if (inked.isEmpty()) return result;
  // Trimmed to what has ink, in whole logical pixels so that it is stamped
  // on the pixel grid.
  const int step = static_cast<int>(devicePixelRatio);
  QRect keep(0, 0, width, height);
  if (step >= 1 && step == devicePixelRatio) {
    // Left and top round down to a multiple of the ratio, right and bottom up to the last pixel of
    // one. At a ratio of 2, ink from 5 to 12 keeps 4 to 13, five logical pixels. A fractional
    // ratio such as 1.5 skips this and keeps the whole image.
    keep = QRect(QPoint(inked.left() / step * step, inked.top() / step * step),
                 QPoint((inked.right() / step + 1) * step - 1, (inked.bottom() / step + 1) * step - 1));
  }
  result.image = sprite.copy(keep);
  // The sprite was filled in raw device pixels, so its copy gets the ratio only here.
  result.image.setDevicePixelRatio(devicePixelRatio);
  const QPoint logical(static_cast<int>(std::lround(keep.left() / devicePixelRatio)),
                       static_cast<int>(std::lround(keep.top() / devicePixelRatio)));
  // Measured from the shape's corner, which lies one margin inside the untrimmed image: a trimmed
  // left edge at logical 2 with a margin of 6 gives an x of -4.
  result.offset = logical - QPoint(margin, margin) + QPoint(0, static_cast<int>(BadgeStyle::shadowOffsetY));
  return result;
}

double BadgeCanvas::roundHalfAway(double value) { return std::round(value); }

// An origin of 95 with an extent of 20 in 0 to 100 becomes 80, and an origin of -5 becomes 0.
double BadgeCanvas::placeOrigin(double origin, double extent, double low, double high) {
  return roundHalfAway(std::min(std::max(origin, low), high - extent));
}

const BadgeCanvas::TextShape& BadgeCanvas::shapeOf(const std::string& text) {
  if (auto found = shapes_.find(text); found != shapes_.end()) return found->second;

  const QString string = QString::fromStdString(text);
  QTextLayout layout(string, BadgeStyle::font());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();

  TextShape made;
  const QFontMetricsF metrics(BadgeStyle::font());
  made.size = QSizeF(metrics.horizontalAdvance(string), metrics.height());
  // Walks UTF-16 units but adds one glyph per character: a surrogate pair becomes a single glyph
  // at the position of its first half, and the second half is skipped.
  for (qsizetype i = 0; i < string.size(); ++i) {
    char32_t character = string[i].unicode();
    const double x = line.isValid() ? line.cursorToX(static_cast<int>(i)) : 0;
    if (string[i].isHighSurrogate() && i + 1 < string.size() && string[i + 1].isLowSurrogate()) {
      character = QChar::surrogateToUcs4(string[i], string[i + 1]);
      ++i;
    }
    made.glyphs.emplace_back(character, x);
  }
  return shapes_.emplace(text, std::move(made)).first->second;
}

const BadgeLabel& BadgeCanvas::label(const LabelKey& key) {
  if (auto found = labels_.find(key); found != labels_.end()) return found->second;

  const TextShape& shape = shapeOf(key.text);
  BadgeLabel made;
  made.text = QString::fromStdString(key.text);
  // Counted in UTF-16 code units, like the string itself.
  made.typed = std::clamp<qsizetype>(key.typedCount, 0, made.text.size());
  made.size = shape.size;
  // A glyph is typed when its first code unit lies before the typed count. For a letter, a
  // surrogate pair and a letter, the units are 0, 1 and 3, so a count of 2 marks the first two
  // glyphs.
  qsizetype unit = 0;
  for (const auto& [character, x] : shape.glyphs) {
    made.glyphs.push_back(BadgeLabel::Glyph{character, static_cast<int>(std::lround(x)), unit < made.typed});
    unit += character > 0xFFFF ? 2 : 1;
  }
  return labels_.emplace(key, std::move(made)).first->second;
}

// Ends the life of the references from label and the pointers from place, so neither may be kept
// across this call. Sprites and glyph images stay.
void BadgeCanvas::forgetLabels() {
  labels_.clear();
  shapes_.clear();
}

std::vector<BadgeCanvas::Placed> BadgeCanvas::place(const QRectF& bounds) {
  std::vector<Placed> placed;
  placed.reserve(badges_.size());
  for (const Badge& badge : badges_) {
    const BadgeLabel& text = label(LabelKey{badge.text, badge.typedCount});
    // Text 13.2 wide with a padding of 4 takes 14 + 8 = 22, so the fraction does not reach the
    // sprite size.
    const double width = std::ceil(text.size.width()) + 2 * BadgeStyle::padding.width();
    const double height = std::ceil(text.size.height()) + 2 * BadgeStyle::padding.height();
    const double x = placeOrigin(badge.origin.x, width, bounds.left(), bounds.right());
    const double y = placeOrigin(badge.origin.y, height, bounds.top(), bounds.bottom());
    placed.push_back(Placed{QRectF(x, y, width, height), &text});
  }
  return placed;
}

QRegion BadgeCanvas::region(const QRectF& bounds) {
  if (badges_.empty()) return {};
  const std::vector<Placed> placed = place(bounds);
  QBitmap bitmap(bounds.size().toSize());
  bitmap.fill(Qt::color0);
  QPainter painter(&bitmap);
  // Maps the top-left corner of bounds to the bitmap's origin; the finished region is moved back
  // by the same amount.
  painter.translate(-bounds.topLeft());
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::color1);
  for (const Placed& p : placed) {
    painter.drawRoundedRect(p.rect, BadgeStyle::cornerRadius, BadgeStyle::cornerRadius);
  }
  // Painting must end before the bitmap is turned into a region.
  painter.end();
  QRegion covered(bitmap);
  covered.translate(bounds.topLeft().toPoint());
  return covered;
}

const BadgeCanvas::Sprites& BadgeCanvas::spritesFor(QSize size, double devicePixelRatio) {
  const SizeKey key{size.width(), size.height(), devicePixelRatio};
  if (auto found = sprites_.find(key); found != sprites_.end()) return found->second;

  const QPainterPath shape = badgeShape(size);
  Sprites made;
  // The deeper yellow under the gradient shows only where the gradient's
  // edge is smoothed; the border goes over both.
  made.face = blankImage(size, devicePixelRatio);
  {
    QPainter painter(&made.face);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, BadgeStyle::fillBottom());
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, size.height()));
    gradient.setStops(BadgeStyle::gradient());
    painter.fillPath(shape, gradient);
    painter.strokePath(shape, QPen(BadgeStyle::border(), 1));
  }
  // The face must be complete by now, because its opaque pixels decide where the shadow is left
  // out.
  made.shadow = ShadowSprite::make(shape, size, devicePixelRatio, &made.face);
  return sprites_.emplace(key, std::move(made)).first->second;
}

const QImage& BadgeCanvas::glyphImage(char32_t character, bool typed, double devicePixelRatio) {
  const GlyphKey key{character, typed, devicePixelRatio};
  if (auto found = glyphs_.find(key); found != glyphs_.end()) return found->second;

  const QString text = QString::fromUcs4(&character, 1);
  const QFontMetricsF metrics(BadgeStyle::font());
  // An advance of 7.3 gives 8 + 4 = 12 logical pixels, with the glyph drawn 2 in from the left.
  QImage image = blankImage(
      QSizeF(std::ceil(metrics.horizontalAdvance(text)) + 2 * kGlyphOverhang, std::ceil(metrics.height())),
      devicePixelRatio);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(BadgeStyle::font());
    painter.setPen(typed ? BadgeStyle::typedText() : BadgeStyle::text());
    // drawText wants the baseline.
    painter.drawText(QPointF(kGlyphOverhang, metrics.ascent()), text);
  }
  return glyphs_.emplace(key, std::move(image)).first->second;
}

void BadgeCanvas::paint(QPainter& painter, const QRectF& bounds) {
  if (badges_.empty() || !painter.isActive()) return;
  const std::vector<Placed> placed = place(bounds);
  const double devicePixelRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

  // Every shadow goes down before any face, so no shadow falls on a
  // neighbouring badge; every face before any text. Places are whole
  // pixels, so the stamps stay on the pixel grid.
  for (const Placed& p : placed) {
    const ShadowImage& shadow = spritesFor(p.rect.size().toSize(), devicePixelRatio).shadow;
    painter.drawImage(p.rect.topLeft().toPoint() + shadow.offset, shadow.image);
  }
  for (const Placed& p : placed) {
    painter.drawImage(p.rect.topLeft().toPoint(), spritesFor(p.rect.size().toSize(), devicePixelRatio).face);
  }
  // Takes back the overhang built into each glyph image: with a padding of 4 the image starts at 2
  // and the glyph itself at 4.
  const QPoint inset(static_cast<int>(BadgeStyle::padding.width()) - kGlyphOverhang,
                     static_cast<int>(BadgeStyle::padding.height()));
  for (const Placed& p : placed) {
    const QPoint origin = p.rect.topLeft().toPoint() + inset;
    for (const BadgeLabel::Glyph& glyph : p.label->glyphs) {
      painter.drawImage(origin + QPoint(glyph.x, 0),
                        glyphImage(glyph.character, glyph.typed, devicePixelRatio));
    }
  }
}

}  // namespace glintkey
