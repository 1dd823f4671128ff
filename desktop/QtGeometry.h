#pragma once

#include <QPointF>
#include <QRectF>
#include <cmath>

#include "core/Geometry.h"

// Field-for-field copies between the core's geometry and Qt's, for the drawing
// and event code. None flips the y axis: global and Qt screen coordinates are
// both top-left based, and the AppKit conversion belongs to the core.
namespace glintkey::Desktop {

inline QPointF qPoint(GlobalPoint p) { return {p.x, p.y}; }
inline GlobalPoint globalPoint(const QPointF& p) { return {p.x(), p.y()}; }

inline QRectF qRect(const GlobalRect& r) { return {r.x, r.y, r.width, r.height}; }
/// The origin as it is; a negative width or height becomes its absolute value.
inline GlobalRect globalRect(const QRectF& r) {
  return {r.x(), r.y(), std::abs(r.width()), std::abs(r.height())};
}

inline QRectF qRect(const AppKitRect& r) { return {r.x, r.y, r.width, r.height}; }
/// As `globalRect`.
inline AppKitRect appKitRect(const QRectF& r) {
  return {r.x(), r.y(), std::abs(r.width()), std::abs(r.height())};
}

}  // namespace glintkey::Desktop
