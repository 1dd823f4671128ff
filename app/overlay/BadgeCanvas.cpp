#include "app/overlay/BadgeCanvas.h"

#include <QBitmap>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/look/BadgeStyle.h"

namespace glintkey {
namespace {

/// Lets maps keyed by strings be searched with string views.
struct TransparentStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Glyph images reach this far left and right of the glyph's advance, for
// letters whose ink overhangs it.
constexpr int kGlyphOverhang = 2;

QRectF shapeRect(const QRectF& rect) { return rect.adjusted(0.5, 0.5, -0.5, -0.5); }

// An image of `size` logical pixels for `devicePixelRatio`, transparent.
QImage blankImage(QSizeF size, double devicePixelRatio) {
  QImage image(std::max(1, static_cast<int>(std::ceil(size.width() * devicePixelRatio))),
               std::max(1, static_cast<int>(std::ceil(size.height() * devicePixelRatio))),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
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
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  if (radius <= 0) return;
  std::vector<float> kernel(2 * radius + 1);
  float sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    kernel[i + radius] = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
    sum += kernel[i + radius];
  }
  for (float& k : kernel) k /= sum;

  std::vector<float> pass(values.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float total = 0;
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

struct Sprites {
  ShadowImage shadow;
  QImage face;
};

struct SizeKey {
  int width = 0;
  int height = 0;
  double devicePixelRatio = 1;
  bool operator==(const SizeKey&) const = default;
};
struct SizeKeyHash {
  std::size_t operator()(const SizeKey& k) const { return hashAll(k.width, k.height, k.devicePixelRatio); }
};

/// A letter in one colour, trimmed to its ink.
struct Glyph {
  QImage image;
  /// From the glyph's pen position at the top of the line box.
  QPoint offset;
};

struct GlyphKey {
  char32_t character = 0;
  bool typed = false;
  double devicePixelRatio = 1;
  bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const {
    return hashAll(static_cast<std::uint32_t>(k.character), k.typed, k.devicePixelRatio);
  }
};

// The smallest rectangle of whole logical pixels holding every pixel of
// `image` that is not fully transparent; the whole image when its pixel
// ratio is fractional.
QRect inkBounds(const QImage& image, double devicePixelRatio) {
  QRect inked;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(row[x]) != 0) inked |= QRect(x, y, 1, 1);
    }
  }
  const int step = static_cast<int>(devicePixelRatio);
  if (inked.isEmpty() || step < 1 || step != devicePixelRatio) return inked.isEmpty() ? inked : image.rect();
  return QRect(QPoint(inked.left() / step * step, inked.top() / step * step),
               QPoint((inked.right() / step + 1) * step - 1, (inked.bottom() / step + 1) * step - 1));
}

const Sprites& spritesFor(QSize size, double devicePixelRatio) {
  // Shared by every canvas; main thread only, like the canvases.
  static std::unordered_map<SizeKey, Sprites, SizeKeyHash> cache;
  const SizeKey key{size.width(), size.height(), devicePixelRatio};
  if (auto found = cache.find(key); found != cache.end()) return found->second;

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
  made.shadow = ShadowSprite::make(shape, size, devicePixelRatio, &made.face);
  return cache.emplace(key, std::move(made)).first->second;
}

const Glyph& glyphImage(char32_t character, bool typed, double devicePixelRatio) {
  static std::unordered_map<GlyphKey, Glyph, GlyphKeyHash> cache;
  const GlyphKey key{character, typed, devicePixelRatio};
  if (auto found = cache.find(key); found != cache.end()) return found->second;

  const QString text = QString::fromUcs4(&character, 1);
  const QFontMetricsF metrics(BadgeStyle::font());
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
  // Only the ink is kept, on whole logical pixels: the empty rest of the
  // line box would cost a blend per pixel at every stamp.
  const QRect ink = inkBounds(image, devicePixelRatio);
  Glyph made;
  if (!ink.isEmpty()) {
    made.image = image.copy(ink);
    made.image.setDevicePixelRatio(devicePixelRatio);
    made.offset = QPoint(static_cast<int>(std::lround(ink.left() / devicePixelRatio)) - kGlyphOverhang,
                         static_cast<int>(std::lround(ink.top() / devicePixelRatio)));
  }
  return cache.emplace(key, std::move(made)).first->second;
}

}  // namespace

ShadowImage ShadowSprite::make(const QPainterPath& shape, QSizeF size, double devicePixelRatio,
                               const QImage* cover) {
  // The blur value of a shadow is about twice the Gaussian's deviation; three
  // deviations hold all but a trace of it.
  const double sigma = BadgeStyle::shadowBlur / 2;
  const int margin = static_cast<int>(std::ceil(3 * sigma));
  const QSizeF spread(size.width() + 2 * margin, size.height() + 2 * margin);
  QImage coverage = blankImage(spread, devicePixelRatio);
  {
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(margin, margin);
    painter.fillPath(shape, Qt::black);
  }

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
  const int coverTop = coverLeft - shift;
  const QColor& colour = BadgeStyle::shadow();
  QImage sprite(width, height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < height; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(sprite.scanLine(y));
    for (int x = 0; x < width; ++x) {
      int a = std::clamp(static_cast<int>(std::lround(alpha[y * width + x] * colour.alphaF() * 255)), 0, 255);
      const QPoint under(x - coverLeft, y - coverTop);
      if (cover != nullptr && cover->rect().contains(under) && qAlpha(cover->pixel(under)) == 255) a = 0;
      row[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), a));
    }
  }

  // Trimmed to what has ink, so that stamping it blends no empty pixels.
  ShadowImage result;
  const QRect keep = inkBounds(sprite, devicePixelRatio);
  if (keep.isEmpty()) return result;
  result.image = sprite.copy(keep);
  result.image.setDevicePixelRatio(devicePixelRatio);
  const QPoint logical(static_cast<int>(std::lround(keep.left() / devicePixelRatio)),
                       static_cast<int>(std::lround(keep.top() / devicePixelRatio)));
  result.offset = logical - QPoint(margin, margin) + QPoint(0, static_cast<int>(BadgeStyle::shadowOffsetY));
  return result;
}

double BadgeCanvas::roundHalfAway(double value) { return std::round(value); }

double BadgeCanvas::placeOrigin(double origin, double extent, double low, double high) {
  return roundHalfAway(std::min(std::max(origin, low), high - extent));
}

BadgeText BadgeCanvas::layOut(std::string_view text) {
  // Advances from the font's tables with its kerning pairs: the same places
  // a full text layout gives plain letters, without shaping each label.
  static const QRawFont font = QRawFont::fromFont(BadgeStyle::font());
  static const QFontMetricsF metrics(BadgeStyle::font());
  BadgeText made;
  made.text = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QList<quint32> glyphs = font.glyphIndexesForString(made.text);
  const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances);
  double x = 0;
  qsizetype glyph = 0;
  for (qsizetype unit = 0; unit < made.text.size(); ++unit) {
    const qsizetype start = unit;
    char32_t character = made.text[unit].unicode();
    if (made.text[unit].isHighSurrogate() && unit + 1 < made.text.size() &&
        made.text[unit + 1].isLowSurrogate()) {
      character = QChar::surrogateToUcs4(made.text[unit], made.text[unit + 1]);
      ++unit;
    }
    made.glyphs.push_back(BadgeText::Glyph{character, static_cast<int>(std::lround(x)), start});
    x += glyph < advances.size() ? advances[glyph].x()
                                 : metrics.horizontalAdvance(QString::fromUcs4(&character, 1));
    ++glyph;
  }
  made.size = QSizeF(x, metrics.height());
  return made;
}

const BadgeText& BadgeCanvas::textOf(const std::string& text) {
  if (auto found = texts_.find(text); found != texts_.end()) return found->second;
  return texts_.emplace(text, layOut(text)).first->second;
}

namespace {

BadgeSize paddedSize(QSizeF text) {
  return {std::ceil(text.width()) + 2 * BadgeStyle::padding.width(),
          std::ceil(text.height()) + 2 * BadgeStyle::padding.height()};
}

}  // namespace

BadgeSize BadgeCanvas::badgeSize(std::string_view text) {
  // Labels come from one generator, so the same few thousand texts recur
  // in every session: measured once, they cost a lookup per layout.
  static std::unordered_map<std::string, BadgeSize, TransparentStringHash, std::equal_to<>> sizes;
  if (auto found = sizes.find(text); found != sizes.end()) return found->second;
  return sizes.emplace(std::string(text), paddedSize(layOut(text).size)).first->second;
}

BadgeLabel BadgeCanvas::label(const LabelKey& key) {
  const BadgeText& text = textOf(key.text);
  // Counted in UTF-16 code units, like the string itself.
  return BadgeLabel{&text, std::clamp<qsizetype>(key.typedCount, 0, text.text.size())};
}

void BadgeCanvas::forgetLabels() { texts_.clear(); }

std::vector<BadgeCanvas::Placed> BadgeCanvas::place(const QRectF& bounds) {
  std::vector<Placed> placed;
  placed.reserve(badges_.size());
  for (const Badge& badge : badges_) {
    const BadgeLabel text = label(LabelKey{badge.text, badge.typedCount});
    const auto [width, height] = paddedSize(text.size());
    const double x = placeOrigin(badge.origin.x, width, bounds.left(), bounds.right());
    const double y = placeOrigin(badge.origin.y, height, bounds.top(), bounds.bottom());
    placed.push_back(Placed{QRectF(x, y, width, height), text});
  }
  return placed;
}

QRegion BadgeCanvas::region(const QRectF& bounds) {
  if (badges_.empty()) return {};
  const std::vector<Placed> placed = place(bounds);
  QBitmap bitmap(bounds.size().toSize());
  bitmap.fill(Qt::color0);
  QPainter painter(&bitmap);
  painter.translate(-bounds.topLeft());
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::color1);
  for (const Placed& p : placed) {
    painter.drawRoundedRect(p.rect, BadgeStyle::cornerRadius, BadgeStyle::cornerRadius);
  }
  painter.end();
  QRegion covered(bitmap);
  covered.translate(bounds.topLeft().toPoint());
  return covered;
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
  const QPoint inset(static_cast<int>(BadgeStyle::padding.width()),
                     static_cast<int>(BadgeStyle::padding.height()));
  for (const Placed& p : placed) {
    const QPoint origin = p.rect.topLeft().toPoint() + inset;
    for (const BadgeText::Glyph& glyph : p.label.text->glyphs) {
      const Glyph& image = glyphImage(glyph.character, p.label.isTyped(glyph), devicePixelRatio);
      painter.drawImage(origin + QPoint(glyph.x, 0) + image.offset, image.image);
    }
  }
}

}  // namespace glintkey
