/*
 * Checks the layer that spreads badges over displays, with one panel window for each display id.
 * Each show replaces the whole picture: listed displays get their new frame and badges, and panels
 * of displays left out are hidden but kept for later. Badge positions are relative to their
 * display, and a scale callback turns pixels into Qt's device-independent units. The backdrop is
 * also read through a callback, so a test can change it between two shows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include "app/look/BadgeStyle.h"
#include "app/overlay/OverlayQt.h"
#include "tests/support/OffscreenApplication.h"

namespace glintkey {
namespace {

void ensureApplication() { ensureOffscreenApplication(); }

const Display kLeft{DisplayID(1), {0, 0, 640, 400}};
const Display kRight{DisplayID(2), {640, 0, 800, 500}};

DisplayBadges on(const Display& display, std::vector<Badge> badges) { return {display, std::move(badges)}; }

// Constructed before the fixture's members, which may be widgets.
struct WithApplication {
  WithApplication() { ensureApplication(); }
};

class OverlayQtTest : public ::testing::Test, WithApplication {
 protected:
  Backdrop backdrop = Backdrop::translucent;
  // The callback reads the fixture's backdrop at the time of the call, so assigning to that member
  // is enough to change what a later show uses.
  OverlayQt overlay{[this] { return backdrop; }};
};

TEST_F(OverlayQtTest, KeepsOnePanelPerDisplayAndReusesIt) {
  overlay.show({on(kLeft, {Badge{"A", 0, {5, 5}}}), on(kRight, {Badge{"S", 0, {7, 7}}})}, 400);
  EXPECT_EQ(overlay.shownDisplays(), (std::vector{kLeft.id, kRight.id}));
  OverlayPanel* left = overlay.panel(kLeft.id);
  OverlayPanel* right = overlay.panel(kRight.id);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_NE(left, right);
  EXPECT_EQ(left->geometry(), QRect(0, 0, 640, 400));
  EXPECT_EQ(right->geometry(), QRect(640, 0, 800, 500));
  // The origin stays (7, 7) although the display begins at x = 640, because badges are placed
  // relative to their display.
  EXPECT_EQ(right->canvas().badges(), (std::vector{Badge{"S", 0, {7, 7}}}));

  // The second display moved and the first has nothing left to show.
  const Display moved{kRight.id, {0, 400, 1024, 768}};
  overlay.show({on(moved, {Badge{"SD", 1, {1, 2}}})}, 400);
  EXPECT_EQ(overlay.shownDisplays(), (std::vector{kRight.id}));
  // The panel is hidden and not destroyed, so the pointer taken earlier can still be used.
  EXPECT_FALSE(left->isVisible());
  EXPECT_EQ(overlay.panel(kRight.id), right);
  EXPECT_EQ(right->geometry(), QRect(0, 400, 1024, 768));
  EXPECT_EQ(right->canvas().badges(), (std::vector{Badge{"SD", 1, {1, 2}}}));
}

// With Qt scaling its windows by 2 (QT_SCALE_FACTOR=2), a display of
// 1440 × 800 X pixels is covered by a window of 720 × 400 device-independent
// pixels at the same corner, and an element 100 X pixels in is 50 in.
TEST(OverlayQtScaledTest, PanelsAndBadgesAreLaidOutInDeviceIndependentPixels) {
  // This test has no fixture to create the application, and the panels are widgets, so it has to
  // happen first.
  ensureApplication();
  OverlayQt overlay([] { return Backdrop::translucent; }, [](const GlobalRect&) { return 2.0; });
  const Display display{DisplayID(3), {1440, 0, 1440, 800}};
  overlay.show({on(display, {Badge{"A", 0, {100, 31}}, Badge{"S", 0, {-9, 0}}})}, 800);
  OverlayPanel* panel = overlay.panel(display.id);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->geometry(), QRect(1440, 0, 720, 400));
  // Offsets are divided without rounding or clamping: 31 becomes 15.5 and -9 becomes -4.5. Whole
  // pixels and the canvas edges are dealt with when the canvas places the badges.
  EXPECT_EQ(panel->canvas().badges(), (std::vector{Badge{"A", 0, {50, 15.5}}, Badge{"S", 0, {-4.5, 0}}}));
}

TEST_F(OverlayQtTest, AnEmptyListHidesEveryPanelAndALaterShowReusesThem) {
  overlay.show({on(kLeft, {Badge{"A", 0, {5, 5}}}), on(kRight, {Badge{"S", 0, {7, 7}}})}, 400);
  OverlayPanel* left = overlay.panel(kLeft.id);
  // Asks for a label so that the cache holds at least one text; otherwise the zero expected after
  // hiding could be true from the start.
  left->canvas().label({"A", 0});

  overlay.show({}, 0);
  EXPECT_TRUE(overlay.shownDisplays().empty());
  EXPECT_FALSE(left->isVisible());
  EXPECT_FALSE(overlay.panel(kRight.id)->isVisible());
  EXPECT_TRUE(left->canvas().badges().empty());
  // Hiding empties the text cache along with the badges, although the panel itself is kept.
  EXPECT_EQ(left->canvas().cachedTextCount(), 0u);

  overlay.show({on(kLeft, {Badge{"D", 0, {5, 5}}})}, 0);
  EXPECT_EQ(overlay.panel(kLeft.id), left);
  EXPECT_TRUE(left->isVisible());
}

TEST_F(OverlayQtTest, PanelsFloatAboveEverythingAndLetInputThrough) {
  overlay.show({on(kLeft, {Badge{"A", 0, {5, 5}}})}, 400);
  const Qt::WindowFlags flags = overlay.panel(kLeft.id)->windowFlags();
  // Each flag is tested by itself so that a failure names the missing one. Without the input and
  // focus flags, clicks and keys could go to the panel instead of the program under it.
  for (Qt::WindowType flag :
       {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::X11BypassWindowManagerHint,
        Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus}) {
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  }
  EXPECT_TRUE(overlay.panel(kLeft.id)->testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(OverlayQtTest, ARepeatedDisplayEndsWithTheLastEntrysBadges) {
  // Both entries name the same display. The later list replaces the earlier one; the two are not
  // merged.
  overlay.show({on(kLeft, {Badge{"A", 0, {5, 5}}}), on(kLeft, {Badge{"S", 0, {9, 9}}})}, 400);
  EXPECT_EQ(overlay.panel(kLeft.id)->canvas().badges(), (std::vector{Badge{"S", 0, {9, 9}}}));
}

TEST_F(OverlayQtTest, ThePanelDrawsItsBadges) {
  overlay.show({on(kLeft, {Badge{"A", 0, {100.5, 50}}})}, 400);
  const QImage image = overlay.panel(kLeft.id)->grab().toImage();
  const QColor border = BadgeStyle::border();
  // The origin 100.5 rounds to column 101, which is the badge's left border, and row 55 is far
  // enough down to miss the corner.
  EXPECT_EQ(QColor(image.pixel(101, 55)).rgb(), border.rgb());
  EXPECT_EQ(qAlpha(image.pixel(300, 300)), 0);
}

TEST_F(OverlayQtTest, WithoutACompositorPanelsAreCutToTheirBadges) {
  overlay.show({on(kLeft, {Badge{"A", 0, {5, 5}}})}, 400);
  OverlayPanel* translucent = overlay.panel(kLeft.id);
  // In Qt an empty mask means that the window is not cut at all.
  EXPECT_TRUE(translucent->mask().isEmpty());

  backdrop = Backdrop::shaped;
  overlay.show({on(kLeft, {Badge{"A", 0, {100, 50}}})}, 400);
  // The panel is looked up again, because the test does not require the same panel to survive a
  // change of backdrop.
  OverlayPanel* shaped = overlay.panel(kLeft.id);
  EXPECT_EQ(shaped->backdrop(), Backdrop::shaped);
  EXPECT_FALSE(shaped->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(shaped->mask().contains(QPoint(105, 55)));
  // The first badge stood here, so this also shows that its shape is no longer part of the mask.
  EXPECT_FALSE(shaped->mask().contains(QPoint(5, 5)));
  EXPECT_FALSE(shaped->mask().contains(QPoint(300, 300)));
}

}  // namespace
}  // namespace glintkey
