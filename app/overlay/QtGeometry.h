#pragma once

#include <QPointF>
#include <QRectF>

#include "core/Geometry.h"

// Field-for-field copies between the core's geometry and Qt's, for the drawing
// and event code. None flips the y axis: global and Qt screen coordinates are
// both top-left based, and the AppKit conversion belongs to the core.
namespace glintkey::Desktop {

inline QPointF qPoint(GlobalPoint p) { return {p.x, p.y}; }
inline GlobalPoint globalPoint(const QPointF& p) { return {p.x(), p.y()}; }

inline QRectF qRect(const GlobalRect& r) { return {r.x, r.y, r.width, r.height}; }
/// Sizes are kept as reported: a zero or negative width or height stays, so
/// the rectangle counts as empty. Taking the absolute value while keeping the
/// origin would move the rectangle (and a click aimed at it) off the element.
inline GlobalRect globalRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

inline QRectF qRect(const AppKitRect& r) { return {r.x, r.y, r.width, r.height}; }
/// As `globalRect`: sizes are kept as reported.
inline AppKitRect appKitRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace glintkey::Desktop
