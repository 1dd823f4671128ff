#pragma once

#include <QPointF>
#include <QRect>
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
/// Sizes are kept as reported: a zero or negative width or height stays, so
/// the rectangle counts as empty. Taking the absolute value while keeping the
/// origin would move the rectangle (and a click aimed at it) off the element.
inline GlobalRect globalRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

inline QRectF qRect(const AppKitRect& r) { return {r.x, r.y, r.width, r.height}; }
/// As `globalRect`: sizes are kept as reported.
inline AppKitRect appKitRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Global space is X pixels; Qt places windows in device-independent pixels.
// On a screen scaled by `ratio` (QT_SCALE_FACTOR and the like) Qt keeps the
// screen's top-left corner where it is in both spaces and divides every
// distance from it by the ratio.

/// A display's X-pixel bounds as the rectangle a Qt window covering it takes.
inline QRect logicalDisplayRect(const GlobalRect& pixels, double ratio) {
  return QRect(static_cast<int>(std::lround(pixels.x)), static_cast<int>(std::lround(pixels.y)),
               static_cast<int>(std::lround(pixels.width / ratio)),
               static_cast<int>(std::lround(pixels.height / ratio)));
}
/// A window's frame in device-independent pixels, on a screen whose top-left
/// corner is `screenCorner`, as global X pixels.
inline GlobalRect pixelRect(const QRect& logical, QPoint screenCorner, double ratio) {
  return {screenCorner.x() + (logical.x() - screenCorner.x()) * ratio,
          screenCorner.y() + (logical.y() - screenCorner.y()) * ratio, logical.width() * ratio,
          logical.height() * ratio};
}
/// A point relative to a display's top-left corner, from X pixels to the
/// device-independent pixels of a window covering that display.
inline LocalPoint logicalOffset(LocalPoint pixels, double ratio) {
  return {pixels.x / ratio, pixels.y / ratio};
}

}  // namespace glintkey::Desktop
