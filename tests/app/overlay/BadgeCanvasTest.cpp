/*
 * Checks how a canvas places, paints and caches badges, using pixels of an off-screen image where
 * numbers alone cannot prove the result. Badges go in through setBadges and stay there, so place,
 * region and paint all work from the same list, with the bounds passed on each call. That lets a
 * test render first and then ask place, with the same 200 by 100 bounds, where the badge went.
 * Text widths depend on the font at hand, so expected sizes and edges are computed from metrics or
 * from the placed rectangle instead of being fixed numbers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <cmath>
#include <string_view>

#include "app/look/BadgeStyle.h"
#include "app/overlay/BadgeCanvas.h"
#include "tests/support/OffscreenApplication.h"

namespace glintkey {
namespace {

void ensureApplication() { ensureOffscreenApplication(); }

// The pixel has to be fully opaque and each channel within the tolerance, so a half-covered edge
// or a shadow pixel does not count even when its colour is close.
bool near(QRgb pixel, const QColor& colour, int tolerance = 6) {
  return qAlpha(pixel) == 255 && std::abs(qRed(pixel) - colour.red()) <= tolerance &&
         std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

class BadgeCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureApplication(); }

  // Leaves the badges in the canvas after painting, which the tests rely on when they call place
  // afterwards.
  QImage render(std::vector<Badge> badges, QSize size = {200, 100}) {
    canvas.setBadges(std::move(badges));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Clearing it makes alpha 0 mean that nothing was
    // painted there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    canvas.paint(painter, QRectF(QPointF(0, 0), size));
    // Painting has to be finished before the image is converted; the painter would otherwise still
    // be active on it.
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
  }

  BadgeCanvas canvas;
};

TEST_F(BadgeCanvasTest, SizesBadgesToTheirTextPlusPadding) {
  canvas.setBadges({Badge{"A", 0, {}}, Badge{"WMWM", 0, {}}, Badge{"J", 2, {}}});
  const auto placed = canvas.place(QRectF(0, 0, 500, 500));
  ASSERT_EQ(placed.size(), 3u);
  const QFontMetricsF metrics(BadgeStyle::font());
  for (const auto& p : placed) {
    const QString& text = p.label.text->text;
    SCOPED_TRACE(text.toStdString());
    const double textWidth = p.rect.width() - 2 * BadgeStyle::padding.width();
    const double textHeight = p.rect.height() - 2 * BadgeStyle::padding.height();
    // Together with the two width checks below, this pins the width to the text advance rounded
    // up: an advance of 17.3 has to give 18, since 17.3 <= 18 < 18.3.
    EXPECT_EQ(textWidth, std::floor(textWidth));
    EXPECT_GE(textWidth, metrics.horizontalAdvance(text));
    EXPECT_LT(textWidth, metrics.horizontalAdvance(text) + 1);
    EXPECT_GE(textHeight, metrics.height());
    EXPECT_LT(textHeight, metrics.height() + 1);
  }
  // The results come back in the order the badges were set, so index 0 is "A" and index 1 is
  // "WMWM".
  EXPECT_LT(placed[0].rect.width(), placed[1].rect.width());
  EXPECT_EQ(placed[0].rect.height(), placed[1].rect.height());
}

// The order shows on a fractional canvas. For a badge 30 wide on a canvas 200.5 wide, clamping
// gives 170.5 and rounding then gives 171; clamping last would leave the corner at 170.5, between
// two pixels.
TEST_F(BadgeCanvasTest, ClampsIntoTheCanvasFirstAndRoundsSecond) {
  struct Case {
    std::string_view name;
    LocalPoint origin;
    QSizeF canvas;
    // Expected corner; NaN means "pulled back so the far edge meets the
    // canvas edge", to the nearest whole pixel.
    double x;
    double y;
  };
  // NaN compares unequal even to itself, so the checks below have to detect it with std::isnan.
  const double far = std::nan("");
  const Case cases[] = {
      {"whole origin stays", {20, 30}, {200, 100}, 20, 30},
      {"halves round away from zero", {10.5, 20.5}, {200, 100}, 11, 21},
      {"below a half rounds down", {10.49, 20.4}, {200, 100}, 10, 20},
      {"left of and above the canvas start at the edge", {-10.5, -0.5}, {200, 100}, 0, 0},
      {"far off to the left", {-5000, 40}, {200, 100}, 0, 40},
      {"overflowing right and bottom is pulled back", {199, 99}, {200, 100}, far, far},
      {"just fitting stays", {0, 0}, {200, 100}, 0, 0},
      {"pulled back to a fractional edge, then rounded", {199, 99}, {200.5, 100.5}, far, far},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.setBadges({Badge{"AS", 0, c.origin}});
    const QRectF rect = canvas.place(QRectF(QPointF(0, 0), c.canvas))[0].rect;
    // The far corner is worked out from the size the badge really got, because that depends on the
    // font.
    EXPECT_EQ(rect.x(), std::isnan(c.x) ? std::round(c.canvas.width() - rect.width()) : c.x);
    EXPECT_EQ(rect.y(), std::isnan(c.y) ? std::round(c.canvas.height() - rect.height()) : c.y);
  }
}

// When the badge cannot fit, meeting the far edge wins over starting at 0. A badge 60 wide on this
// 10 wide canvas would start at 10 - 60 = -50.
TEST_F(BadgeCanvasTest, ABadgeLargerThanTheCanvasStartsBeforeItsEdge) {
  canvas.setBadges({Badge{"WWWW", 0, {3, 3}}});
  const QRectF rect = canvas.place(QRectF(0, 0, 10, 5))[0].rect;
  EXPECT_EQ(rect.right(), 10);
  EXPECT_EQ(rect.bottom(), 5);
  EXPECT_LT(rect.x(), 0);
}

TEST_F(BadgeCanvasTest, DrawsTheBorderOnTheRoundedPixelEdges) {
  struct Case {
    std::string_view name;
    LocalPoint origin;
    int left;
    int top;
  };
  const Case cases[] = {
      {"half rounds up", {10.5, 20.5}, 11, 21},
      {"negative half is clamped to the edge, not rounded away", {-10.5, -10.5}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = render({Badge{"AS", 0, c.origin}});
    const QRectF rect = canvas.place(QRectF(0, 0, 200, 100))[0].rect;
    // Sampling halfway along each side keeps clear of the corners.
    const int midY = c.top + static_cast<int>(rect.height()) / 2;
    const int midX = c.left + static_cast<int>(rect.width()) / 2;
    EXPECT_TRUE(near(image.pixel(c.left, midY), BadgeStyle::border()));
    EXPECT_TRUE(near(image.pixel(midX, c.top), BadgeStyle::border()));
    // The rectangle's right edge is exclusive: with a left of 11 and a width of 30 the last column
    // is 11 + 30 - 1 = 40.
    EXPECT_TRUE(near(image.pixel(c.left + static_cast<int>(rect.width()) - 1, midY), BadgeStyle::border()));
    // At column 0 there is no pixel further left to read.
    if (c.left > 0) {
      EXPECT_FALSE(near(image.pixel(c.left - 1, midY), BadgeStyle::border()));
    }
    // Inside the border the face shows the gradient, light at the top.
    const QRgb top = image.pixel(c.left + 1, c.top + 2);
    // Row height - 3 is as far from the last row as row 2 is from the first, so both samples lie
    // equally deep inside the badge.
    const QRgb bottom = image.pixel(c.left + 1, c.top + static_cast<int>(rect.height()) - 3);
    EXPECT_GT(qBlue(top), qBlue(bottom));
  }
}

TEST_F(BadgeCanvasTest, ColoursTheTypedPrefix) {
  struct Case {
    std::string_view name;
    std::int64_t typedCount;
    bool typedColour;
    bool textColour;
  };
  // The count is held between 0 and the label's length: 9 gives the same picture as 2, and -1 the
  // same as 0.
  const Case cases[] = {
      {"nothing typed", 0, false, true},
      {"one of two typed", 1, true, true},
      {"all typed", 2, true, false},
      {"more typed than the label has", 9, true, false},
      {"negative counts as nothing", -1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = render({Badge{"HM", c.typedCount, {20, 20}}});
    // The starting values lie outside the image, -1 on the left and the width on the right, so
    // they still stand after the scan if a colour was not found.
    int rightmostTyped = -1;
    int leftmostText = image.width();
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (near(image.pixel(x, y), BadgeStyle::typedText(), 3)) rightmostTyped = std::max(rightmostTyped, x);
        if (near(image.pixel(x, y), BadgeStyle::text(), 3)) leftmostText = std::min(leftmostText, x);
      }
    }
    EXPECT_EQ(rightmostTyped >= 0, c.typedColour);
    EXPECT_EQ(leftmostText < image.width(), c.textColour);
    if (c.typedColour && c.textColour) {
      // Every pixel matched as typed has to lie left of every pixel matched as plain text, which
      // shows that the start of the label is coloured and not its end.
      EXPECT_LT(rightmostTyped, leftmostText);
    }
  }
}

TEST_F(BadgeCanvasTest, ShadowFallsBelowNotAbove) {
  const QImage image = render({Badge{"AS", 0, {40, 40}}});
  const QRectF rect = canvas.place(QRectF(0, 0, 200, 100))[0].rect;
  const int midX = static_cast<int>(rect.center().x());
  // On whole edges, bottom() is already the first row below the badge, so adding 1 reads the
  // second. Above the badge, top() - 2 is likewise the second row out, so the two samples are
  // equally far away.
  const int below = qAlpha(image.pixel(midX, static_cast<int>(rect.bottom()) + 1));
  const int above = qAlpha(image.pixel(midX, static_cast<int>(rect.top()) - 2));
  EXPECT_GT(below, 0);
  EXPECT_GT(below, above);
  // Integer arithmetic makes this 76 + 1, so the alpha may be at most 76, about 30 percent.
  EXPECT_LT(below, 255 * 3 / 10 + 1);
}

TEST_F(BadgeCanvasTest, DrawsNothingWithoutBadges) {
  const QImage image = render({});
  for (int y = 0; y < image.height(); ++y) {
    // ASSERT stops at the first stray pixel instead of reporting up to 20,000 of them.
    for (int x = 0; x < image.width(); ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
  }
  EXPECT_TRUE(canvas.region(QRectF(0, 0, 200, 100)).isEmpty());
}

TEST_F(BadgeCanvasTest, LaysOutEachTextOnceForEveryTypedCount) {
  render({Badge{"AS", 0, {0, 0}}, Badge{"AS", 0, {50, 50}}});
  render({Badge{"AS", 1, {0, 0}}, Badge{"AS", 2, {50, 50}}});
  EXPECT_EQ(canvas.cachedTextCount(), 1u);
  // Compares the pointers, not the strings: both labels have to share one laid-out text although
  // their typed counts differ.
  EXPECT_EQ(canvas.label({"AS", 0}).text, canvas.label({"AS", 2}).text);
  render({Badge{"DF", 0, {0, 0}}});
  // "AS" stays cached although no current badge uses it. Entries go when forgetLabels is called,
  // not when the badges change.
  EXPECT_EQ(canvas.cachedTextCount(), 2u);
  canvas.forgetLabels();
  EXPECT_EQ(canvas.cachedTextCount(), 0u);
}

TEST_F(BadgeCanvasTest, RegionCoversTheBadgesOnly) {
  canvas.setBadges({Badge{"AS", 0, {10, 10}}, Badge{"DF", 0, {120, 60}}});
  const QRegion region = canvas.region(QRectF(0, 0, 200, 100));
  for (const auto& p : canvas.place(QRectF(0, 0, 200, 100))) {
    EXPECT_TRUE(region.contains(p.rect.center().toPoint()));
    // Tests the badge's top row a few pixels in from the corner, so a region that covers just the
    // middle would fail.
    EXPECT_TRUE(region.contains(QPoint(static_cast<int>(p.rect.x()) + 4, static_cast<int>(p.rect.y()))));
  }
  EXPECT_FALSE(region.contains(QPoint(5, 5)));
  // This point lies between the two badges, so one rectangle around both of them would fail here.
  EXPECT_FALSE(region.contains(QPoint(100, 40)));
}

}  // namespace
}  // namespace glintkey
