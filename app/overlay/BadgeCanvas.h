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

/// A text laid out in the badge font: its size and where each character's
/// glyph starts.
struct BadgeText {
  struct Glyph {
    char32_t character = 0;
    /// Whole pixels from the start of the text, kerning included.
    int x = 0;
    /// Where the character starts in `text`, in UTF-16 code units.
    qsizetype unit = 0;
  };

  QString text;
  QSizeF size;
  std::vector<Glyph> glyphs;
};

/// A label to draw: its laid-out text (owned by the canvas) and how much of
/// it is typed.
struct BadgeLabel {
  const BadgeText* text = nullptr;
  /// Leading UTF-16 code units drawn in the typed colour.
  qsizetype typed = 0;

  QSizeF size() const { return text->size; }
  bool isTyped(const BadgeText::Glyph& glyph) const { return glyph.unit < typed; }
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
/// rendered once per process into small images and stamped where the badge
/// goes: a redraw after a keystroke is a few image copies per badge rather
/// than path fills and text layout.
class BadgeCanvas {
 public:
  /// One badge where it is drawn: its rectangle in canvas coordinates and
  /// its label.
  struct Placed {
    QRectF rect;
    BadgeLabel label;
  };

  void setBadges(std::vector<Badge> badges) { badges_ = std::move(badges); }
  const std::vector<Badge>& badges() const { return badges_; }

  /// The label for `key`. Its text is laid out on first use and kept until
  /// `forgetLabels`, for every typed count alike: a keystroke only changes
  /// counts, so it lays nothing out anew.
  BadgeLabel label(const LabelKey& key);
  /// How many distinct texts are laid out and kept.
  std::size_t cachedTextCount() const { return texts_.size(); }
  void forgetLabels();

  /// `text` laid out in the badge font.
  static BadgeText layOut(std::string_view text);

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

  /// The size a badge showing `text` is drawn at: its text's size in the
  /// badge font, rounded up to whole pixels, plus the padding. The same for
  /// every canvas; each text is measured once per process. Main thread only.
  static BadgeSize badgeSize(std::string_view text);

  /// Rounds to the nearest whole number, halves away from zero.
  static double roundHalfAway(double value);
  /// Clamps `origin` so that [origin, origin + extent) lies inside
  /// [low, high), the low edge applied first, then rounds.
  static double placeOrigin(double origin, double extent, double low, double high);

 private:
  // Texts are laid out once and shared by every typed count of the label,
  // so a keystroke only pairs known texts with a new count.
  const BadgeText& textOf(const std::string& text);

  std::vector<Badge> badges_;
  std::unordered_map<std::string, BadgeText> texts_;
};

}  // namespace glintkey
