// app/look/: the shared look: the badge style, the application icon and the tray icon.
#pragma once

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QSizeF>

namespace glintkey {

/// The look of the yellow labels, shared by the badge canvas, the notice pill
/// and the settings window's accent. Object values are built on first use,
/// once per process (thread-safe), and are read-only afterwards; the fonts
/// need a QGuiApplication to exist before their first use.
namespace BadgeStyle {

/// Bold system font of 11 points.
const QFont& font();
/// Dark brown label text.
const QColor& text();
/// The letters already typed.
const QColor& typedText();
/// Light yellow, the top of the gradient.
const QColor& fillTop();
/// Deeper yellow, the bottom of the gradient; also the settings accent.
const QColor& fillBottom();
const QColor& border();
/// Black at 30 % opacity.
const QColor& shadow();
/// Two stops: `fillTop` at 0, `fillBottom` at 1. The end points are chosen
/// by whoever draws it, top to bottom of the shape.
const QGradientStops& gradient();

/// Points added on each side of the label text.
inline constexpr QSizeF padding{3, 1};
inline constexpr double cornerRadius = 3;

/// The shadow under badges and the notice pill: one point downward (y grows
/// downward in Qt) with a blur of 3.
inline constexpr double shadowOffsetY = 1;
inline constexpr double shadowBlur = 3;

}  // namespace BadgeStyle

}  // namespace glintkey
