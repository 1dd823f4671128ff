#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <string_view>

namespace glintkey {

/// The tray icon, drawn in an 18 × 18 logical square. Linux trays show the
/// pixels they are given and recolour nothing, so the icon the tray gets is
/// the coloured one: the yellow badge plate with a dark rim and dark "GK",
/// which reads on dark panels by its plate and on light ones by its rim and
/// letters. The symbolic variant (a plate of one colour with the letters cut
/// out) is for places that paint it in their own text colour, such as the
/// settings window's inline picture of the icon.
namespace StatusItemIcon {

inline constexpr int side = 18;
/// What screen readers and tooltips call the icon.
inline constexpr std::string_view description = "Glintkey";

/// Draws the symbolic plate in `colour` and erases the letters, in the square
/// (0, 0, side, side) of `painter`'s coordinates. False, drawing nothing,
/// when the painter is not active. Leaves the painter's state as it was.
bool draw(QPainter& painter, const QColor& colour = Qt::black);
/// Draws the coloured icon the same way.
bool drawColoured(QPainter& painter);

/// The symbolic icon on a transparent background; its "Description" text is
/// `description`.
QImage image(double devicePixelRatio = 1, const QColor& colour = Qt::black);
/// The coloured icon on a transparent background, described the same way.
QImage colouredImage(double devicePixelRatio = 1);

/// The shared tray icon: the coloured one at 1×, 2× and the sizes panels
/// commonly ask for, built once on first use.
const QIcon& shared();
/// The symbolic icon in `colour` at the same sizes, for a tray that asks
/// for its icons in its own text colour.
QIcon symbolic(const QColor& colour);

}  // namespace StatusItemIcon

}  // namespace glintkey
