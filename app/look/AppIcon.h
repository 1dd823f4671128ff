#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace glintkey {

/// The application icon, drawn at any side length: a warm square with the
/// yellow badge plate and the "GK" monogram; icons of 32 or more also carry a
/// small key cap in the corner. Every length is a fraction of the side, so one
/// description serves every size. Nothing is stored but the size.
struct AppIcon {
  /// The side of the square icon in logical pixels.
  double size = 0;

  /// Sizes below this leave the corner glyph out: it would be a smudge.
  static constexpr double keyGlyphMinimumSize = 32;

  bool showsKeyGlyph() const { return size >= keyGlyphMinimumSize; }
  /// The outer border's width: never thinner than one pixel.
  double borderWidth() const;

  /// Draws the icon into the square (0, 0, size, size) of `painter`'s
  /// current coordinate system. The painter's state is left as it was.
  void paint(QPainter& painter) const;
  /// The icon on a transparent background, `devicePixelRatio` device
  /// pixels per logical pixel.
  QImage image(double devicePixelRatio = 1) const;

  bool operator==(const AppIcon&) const = default;
};

/// A fixed-size widget showing the application icon (the settings window's
/// header hosts one of side 40).
class AppIconView : public QWidget {
 public:
  explicit AppIconView(double size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppIcon icon_;
};

}  // namespace glintkey
