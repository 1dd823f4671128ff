/*
 * Checks the conversions between the program's own points and rectangles and Qt's. Plain
 * conversions copy each field, with no flipped axis and no normalised size; those for scaled
 * displays divide by a ratio. Only the display rectangle is rounded, while an offset within a
 * display keeps its fraction.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "app/overlay/QtGeometry.h"

namespace glintkey {
namespace {

TEST(QtGeometryTest, CopiesFieldForFieldWithoutFlipping) {
  EXPECT_EQ(Desktop::qPoint({-12.5, 40}), QPointF(-12.5, 40));
  EXPECT_EQ(Desktop::globalPoint(QPointF(3, -7.25)), (GlobalPoint{3, -7.25}));
  EXPECT_EQ(Desktop::qRect(GlobalRect(-1440, 20, 1440, 900)), QRectF(-1440, 20, 1440, 900));
  // Even the AppKit rectangle keeps its y value; any change of axis is left to the caller.
  EXPECT_EQ(Desktop::qRect(AppKitRect{1, 2, 3, 4}), QRectF(1, 2, 3, 4));
}

TEST(QtGeometryTest, SizesAreKeptAsReportedSoNegativeOnesStayEmpty) {
  struct Case {
    std::string_view name;
    QRectF rect;
    GlobalRect expected;
  };
  // A negative size must not be normalised. Turning x = 10 with width -30 into x = -20 with width
  // 30 would make an empty rectangle look real.
  const Case cases[] = {
      {"positive", QRectF(10, 20, 30, 40), GlobalRect(10, 20, 30, 40)},
      {"negative width", QRectF(10, 20, -30, 40), GlobalRect(10, 20, -30, 40)},
      {"negative both", QRectF(10, 20, -30, -40), GlobalRect(10, 20, -30, -40)},
      {"empty", QRectF(5, 6, 0, 0), GlobalRect(5, 6, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Desktop::globalRect(c.rect), c.expected);
    EXPECT_EQ(Desktop::globalRect(c.rect).isEmpty(), c.rect.width() <= 0 || c.rect.height() <= 0);
    const AppKitRect appKit = Desktop::appKitRect(c.rect);
    // The fields are put into a GlobalRect so that both conversions can be held against one
    // expected value.
    EXPECT_EQ((GlobalRect{appKit.x, appKit.y, appKit.width, appKit.height}), c.expected);
  }
}

TEST(QtGeometryTest, DisplaysKeepTheirCornerAndDivideTheirSizeByTheRatio) {
  struct Case {
    std::string_view name;
    GlobalRect pixels;
    double ratio;
    QRect expected;
  };
  // The corner stays in pixels while the size is divided: 1366 / 1.5 = 910.67 gives 911, and 769 /
  // 1.5 = 512.67 gives 513.
  const Case cases[] = {
      {"unscaled", GlobalRect(0, 0, 1920, 1080), 1, QRect(0, 0, 1920, 1080)},
      {"twice", GlobalRect(0, 0, 1920, 1080), 2, QRect(0, 0, 960, 540)},
      {"a second display keeps its corner", GlobalRect(1920, -200, 3840, 2160), 2,
       QRect(1920, -200, 1920, 1080)},
      {"one and a half rounds the size", GlobalRect(0, 0, 1366, 769), 1.5, QRect(0, 0, 911, 513)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Desktop::logicalDisplayRect(c.pixels, c.ratio), c.expected);
  }
  EXPECT_EQ(Desktop::logicalOffset({300, -41}, 2), (LocalPoint{150, -20.5}));
}

}  // namespace
}  // namespace glintkey
