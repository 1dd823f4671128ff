#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "app/look/AppIcon.h"
#include "app/look/BadgeStyle.h"
#include "app/look/StatusItemIcon.h"
#include "tests/support/OffscreenApplication.h"

namespace glintkey {
namespace {

void ensureApplication() { ensureOffscreenApplication(); }

class BadgeIconsTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureApplication(); }
};

int luminance(QRgb pixel) { return qGray(pixel); }

TEST_F(BadgeIconsTest, StyleColoursAreOpaqueSRGBExceptTheShadow) {
  struct Case {
    std::string_view name;
    const QColor& colour;
    QColor expected;
  };
  const Case cases[] = {
      {"text", BadgeStyle::text(), QColor::fromRgbF(0.19f, 0.15f, 0.02f)},
      {"typed text", BadgeStyle::typedText(), QColor::fromRgbF(0.83f, 0.67f, 0.23f)},
      {"fill top", BadgeStyle::fillTop(), QColor::fromRgbF(1.0f, 0.97f, 0.52f)},
      {"fill bottom", BadgeStyle::fillBottom(), QColor::fromRgbF(1.0f, 0.77f, 0.26f)},
      {"border", BadgeStyle::border(), QColor::fromRgbF(0.76f, 0.54f, 0.13f)},
      {"shadow", BadgeStyle::shadow(), QColor::fromRgbF(0, 0, 0, 0.3f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.colour, c.expected);
  }
  const QGradientStops& stops = BadgeStyle::gradient();
  ASSERT_EQ(stops.size(), 2);
  EXPECT_EQ(stops[0], (QGradientStop{0.0, BadgeStyle::fillTop()}));
  EXPECT_EQ(stops[1], (QGradientStop{1.0, BadgeStyle::fillBottom()}));
  EXPECT_TRUE(BadgeStyle::font().bold());
  EXPECT_EQ(BadgeStyle::font().pointSizeF(), 11);
  // Comparing addresses shows that both calls return the same font object, not two equal ones.
  EXPECT_EQ(&BadgeStyle::font(), &BadgeStyle::font());
}

// The key cap sits dark on the light plate near the top-right corner.
TEST_F(BadgeIconsTest, KeyGlyphOnlyFrom32Up) {
  struct Case {
    std::string_view name;
    double size;
    bool glyph;
  };
  const Case cases[] = {{"31 leaves it out", 31, false}, {"32 has it", 32, true}, {"128 has it", 128, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = AppIcon{c.size}.image(4);
    const double scale = 4 * c.size;
    int darkest = 255;
    for (int y = static_cast<int>(0.09 * scale); y < static_cast<int>(0.2 * scale); ++y) {
      for (int x = static_cast<int>(0.76 * scale); x < static_cast<int>(0.86 * scale); ++x) {
        darkest = std::min(darkest, luminance(image.pixel(x, y)));
      }
    }
    EXPECT_EQ(darkest < 160, c.glyph) << darkest;
  }
}

TEST_F(BadgeIconsTest, OuterBorderIsAtLeastOnePixel) {
  struct Case {
    std::string_view name;
    double size;
    int borderRows;
  };
  // The sizes cover a border of one pixel, one of two, and a small icon where it must not shrink
  // to nothing.
  const Case cases[] = {{"40 is thin", 40, 1}, {"102 is two wide", 102, 2}, {"16 stays one", 16, 1}};
  const QColor border = QColor::fromRgbF(0.54f, 0.37f, 0.08f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = AppIcon{c.size}.image();
    const int midX = static_cast<int>(c.size) / 2;
    for (int row = 0; row < c.borderRows; ++row) EXPECT_EQ(image.pixel(midX, row), border.rgb()) << row;
    // The first row past the border must differ, which catches a border that is too wide. At size
    // 102, rows 0 and 1 are border and row 2 is not.
    EXPECT_NE(image.pixel(midX, c.borderRows), border.rgb());
    const int bottom = static_cast<int>(c.size) - 1;
    EXPECT_EQ(image.pixel(midX, bottom), border.rgb());
    // Outside the rounded corner nothing is drawn.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  }
}

TEST_F(BadgeIconsTest, StatusItemIconIsAPlateWithLetterHoles) {
  const QImage image = StatusItemIcon::image();
  ASSERT_EQ(image.size(), QSize(18, 18));
  EXPECT_EQ(image.text("Description"), QStringLiteral("Glintkey"));
  // Above and below the plate is empty.
  for (int x = 0; x < 18; ++x) {
    EXPECT_EQ(qAlpha(image.pixel(x, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(x, 17)), 0);
  }
  // The plate's edge is solid; inside it some pixels are cut clear through.
  EXPECT_EQ(qAlpha(image.pixel(9, 3)), 255);
  EXPECT_EQ(qAlpha(image.pixel(1, 9)), 255);
  int holes = 0;
  for (int y = 5; y < 14; ++y) {
    for (int x = 3; x < 15; ++x) holes += qAlpha(image.pixel(x, y)) == 0;
  }
  EXPECT_GT(holes, 0);
  // Wherever it is not a hole, the plate has the colour asked for.
  const QImage white = StatusItemIcon::image(2, Qt::white).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(white.size(), QSize(36, 36));
  EXPECT_EQ(white.pixel(18, 7), qRgba(255, 255, 255, 255));

  const QIcon& icon = StatusItemIcon::shared();
  // Linux trays recolour nothing: the tray gets the coloured icon.
  EXPECT_FALSE(icon.isMask());
  EXPECT_EQ(&icon, &StatusItemIcon::shared());
  EXPECT_FALSE(icon.availableSizes().isEmpty());
}

/// WCAG's relative luminance of an opaque sRGB colour.
double relativeLuminance(QRgb pixel) {
  auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

double contrast(QRgb a, QRgb b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Graphics must stand out by 3:1 (WCAG's non-text contrast). On every panel,
// the pixels that stand out from it must outline the plate: its rim on light
// panels; on dark ones the yellow inside the rim, one rim width (a pixel at
// 1×) smaller on each side. And the letters must stand out from the plate.
TEST_F(BadgeIconsTest, TrayIconReadsOnDarkAndLightPanels) {
  struct Case {
    std::string_view name;
    QColor panel;
  };
  const Case cases[] = {
      {"black (tint2)", QColor(0, 0, 0)},           {"dark grey", QColor(0x2b, 0x2b, 0x2b)},
      {"xfce4-panel's grey", QColor(0x3c, 0x3c, 0x3c)},
      {"light grey", QColor(0xdc, 0xdc, 0xdc)},     {"white", QColor(0xff, 0xff, 0xff)},
  };
  for (const double ratio : {1.0, 2.0}) {
    const QImage icon = StatusItemIcon::colouredImage(ratio);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(ratio));
      QImage onPanel(icon.size(), QImage::Format_RGB32);
      onPanel.setDevicePixelRatio(ratio);
      onPanel.fill(c.panel);
      {
        QPainter painter(&onPanel);
        painter.drawImage(QPoint(0, 0), icon);
      }
      const QRgb panel = c.panel.rgb();
      QRect drawn;
      QRect standsOut;
      int opaque = 0;
      int outstanding = 0;
      for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
          if (qAlpha(icon.pixel(x, y)) < 128) continue;
          ++opaque;
          drawn |= QRect(x, y, 1, 1);
          if (contrast(onPanel.pixel(x, y), panel) < 3) continue;
          ++outstanding;
          standsOut |= QRect(x, y, 1, 1);
        }
      }
      ASSERT_GT(opaque, 0);
      const int rim = static_cast<int>(std::ceil(ratio));
      EXPECT_GE(standsOut.width(), drawn.width() - 2 * rim - 1);
      EXPECT_GE(standsOut.height(), drawn.height() - 2 * rim - 1);
      EXPECT_GE(outstanding, opaque / 4) << outstanding << " of " << opaque;
    }
  }
  // The letters' colour against the plate's two ends.
  for (const QColor& plate : {BadgeStyle::fillTop(), BadgeStyle::fillBottom()}) {
    EXPECT_GE(contrast(BadgeStyle::text().rgb(), plate.rgb()), 4.5);
  }
}

TEST_F(BadgeIconsTest, StatusItemIconNeedsAnActivePainter) {
  QPainter idle;
  EXPECT_FALSE(StatusItemIcon::draw(idle));
  EXPECT_FALSE(StatusItemIcon::drawColoured(idle));
}

}  // namespace
}  // namespace glintkey
