#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/BadgeLayout.h"
#include "core/Hashing.h"

namespace glintkey {

/// The label cache key: a badge's full text and how many of its letters are
/// typed.
struct LabelKey {
  std::string text;
  std::int64_t typedCount = 0;

  bool operator==(const LabelKey&) const = default;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::LabelKey> {
  std::size_t operator()(const glintkey::LabelKey& k) const {
    return glintkey::hashAll(k.text, k.typedCount);
  }
};

namespace glintkey {

/// A laid-out label: its text, how much of it is typed, the size of the
/// whole text, and where each character's glyph goes.
struct BadgeLabel {
  struct Glyph {
    char32_t character = 0;
    /// Whole pixels from the start of the text (kerning included).
    int x = 0;
    bool typed = false;
  };

  QString text;
  /// Leading UTF-16 code units drawn in the typed colour.
  qsizetype typed = 0;
  QSizeF size;
  std::vector<Glyph> glyphs;
};

/// A soft shadow as an image and where to put it.
struct ShadowImage {
  QImage image;
  /// From the shape's top-left corner, the shadow's own offset included.
  QPoint offset;
};

/// Soft shadows for badge-style shapes. QPainter has no shadow, so a shape's
/// shadow is rendered once into a small blurred image and stamped.
namespace ShadowSprite {

/// The blurred shadow of `shape` (in coordinates 0..size), one pixel down,
/// in the badge shadow colour. Where `cover` (the same size and pixel ratio)
/// is opaque the shadow is left out: what is drawn on top hides it anyway.
ShadowImage make(const QPainterPath& shape, QSizeF size, double devicePixelRatio,
                 const QImage* cover = nullptr);

}  // namespace ShadowSprite

/// Draws one display's badges. It is independent of any window so that it
/// can paint into a widget, an image or a benchmark alike. Main thread only.
///
/// Badges of one size differ only in their text, so the pieces of a badge
/// (its shadow, its face with the border, each letter in each colour) are
/// rendered once into small images and stamped where the badge goes: a
/// redraw after a keystroke is a few image copies per badge rather than path
/// fills and text layout.
class BadgeCanvas {
 public:
  /// One badge where it is drawn: its rectangle in canvas coordinates and
  /// its label.
  struct Placed {
    QRectF rect;
    const BadgeLabel* label = nullptr;
  };

  void setBadges(std::vector<Badge> badges) { badges_ = std::move(badges); }
  const std::vector<Badge>& badges() const { return badges_; }

  /// The laid-out text for `key`, from the cache or newly built. Entries
  /// stay until `forgetLabels`.
  const BadgeLabel& label(const LabelKey& key);
  std::size_t cachedLabelCount() const { return labels_.size(); }
  void forgetLabels();

  /// Where each badge goes inside `bounds`, in badge order: sized to its
  /// text plus padding, clamped into `bounds` (the near edge wins when the
  /// badge is larger than `bounds`), then rounded to whole pixels with
  /// halves away from zero.
  std::vector<Placed> place(const QRectF& bounds);

  /// The area the badges cover inside `bounds`, for shaping a window when
  /// nothing composites translucent windows.
  QRegion region(const QRectF& bounds);

  /// Draws every badge inside `bounds`: all shadows first, then the faces
  /// with their borders, then the texts. Nothing at all when there are no
  /// badges or the painter is not active.
  void paint(QPainter& painter, const QRectF& bounds);

  /// Rounds to the nearest whole number, halves away from zero.
  static double roundHalfAway(double value);
  /// Clamps `origin` so that [origin, origin + extent) lies inside
  /// [low, high), the low edge applied first, then rounds.
  static double placeOrigin(double origin, double extent, double low, double high);

 private:
  struct TextShape {
    QSizeF size;
    std::vector<std::pair<char32_t, double>> glyphs;
  };
  const TextShape& shapeOf(const std::string& text);

  struct Sprites {
    ShadowImage shadow;
    QImage face;
  };
  const Sprites& spritesFor(QSize size, double devicePixelRatio);
  const QImage& glyphImage(char32_t character, bool typed, double devicePixelRatio);

  struct SizeKey {
    int width = 0;
    int height = 0;
    double devicePixelRatio = 1;
    bool operator==(const SizeKey&) const = default;
  };
  struct SizeKeyHash {
    std::size_t operator()(const SizeKey& k) const { return hashAll(k.width, k.height, k.devicePixelRatio); }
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

  std::vector<Badge> badges_;
  std::unordered_map<LabelKey, BadgeLabel> labels_;
  std::unordered_map<std::string, TextShape> shapes_;
  std::unordered_map<SizeKey, Sprites, SizeKeyHash> sprites_;
  std::unordered_map<GlyphKey, QImage, GlyphKeyHash> glyphs_;
};

}  // namespace glintkey
