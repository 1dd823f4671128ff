#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <string_view>

namespace glintkey {

/// The monochrome tray icon: a rounded plate with "GK" cut out of it, so the
/// panel behind shows through the letters. Drawn in an 18 × 18 logical square.
namespace StatusItemIcon {

inline constexpr int side = 18;
/// What screen readers and tooltips call the icon.
inline constexpr std::string_view description = "Glintkey";

/// Draws the plate in `colour` and erases the letters, in the square
/// (0, 0, side, side) of `painter`'s coordinates. False, drawing nothing,
/// when the painter is not active. Leaves the painter's state as it was.
bool draw(QPainter& painter, const QColor& colour = Qt::black);

/// The icon on a transparent background; its "Description" text is
/// `description`.
QImage image(double devicePixelRatio = 1, const QColor& colour = Qt::black);

/// The shared tray icon (1× and 2× images), built once on first use and
/// marked as a mask so platforms that tint monochrome icons do so.
const QIcon& shared();

}  // namespace StatusItemIcon

}  // namespace glintkey
