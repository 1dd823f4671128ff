/*
 * Holds the shared font, colours and gradient as function-local statics, each built by the first
 * call and returned by reference afterwards. Callers can therefore keep the references, and no
 * value depends on the initialisation order between source files.
 */
#include "app/look/BadgeStyle.h"

#include <QFontDatabase>

namespace glintkey::BadgeStyle {
namespace {

QColor srgb(float red, float green, float blue) { return QColor::fromRgbF(red, green, blue, 1.0); }

}  // namespace

const QFont& font() {
  static const QFont value = [] {
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPointSizeF(11);
    f.setWeight(QFont::Bold);
    return f;
  }();
  return value;
}

const QColor& text() {
  static const QColor value = srgb(0.19, 0.15, 0.02);
  return value;
}

const QColor& typedText() {
  static const QColor value = srgb(0.83, 0.67, 0.23);
  return value;
}

const QColor& fillTop() {
  static const QColor value = srgb(1.0, 0.97, 0.52);
  return value;
}

const QColor& fillBottom() {
  static const QColor value = srgb(1.0, 0.77, 0.26);
  return value;
}

const QColor& border() {
  static const QColor value = srgb(0.76, 0.54, 0.13);
  return value;
}

const QColor& shadow() {
  static const QColor value = QColor::fromRgbF(0, 0, 0, 0.3f);
  return value;
}

const QGradientStops& gradient() {
  // The stops are built through the accessors, so both colours exist by then and the gradient
  // cannot drift from them.
  static const QGradientStops value{{0.0, fillTop()}, {1.0, fillBottom()}};
  return value;
}

}  // namespace glintkey::BadgeStyle
