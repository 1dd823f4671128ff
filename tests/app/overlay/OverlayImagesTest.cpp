/*
 * Draws hint badges and the notice pill into pixel images and checks what reaches the platform's
 * surfaces. RecordingSurfaces stands in for those surfaces: it answers a chosen scale and keeps
 * the images of each present call, so a test can count the calls and look at single pixels through
 * alphaAt and paintedIn. Both kinds of overlay take down what is up by presenting an empty list,
 * which is why a removal shows as one more, empty, record.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "app/overlay/NoticeImages.h"
#include "app/overlay/OverlayImages.h"
#include "tests/support/OffscreenApplication.h"

namespace glintkey {
namespace {

/// Records what the overlay hands to the platform's surfaces.
class RecordingSurfaces final : public PixelOverlay {
 public:
  int scale = 1;
  // One entry per present call, empty lists included. The images are copied because a span does
  // not own what it points at.
  std::vector<std::vector<OverlayPixels>> presented;
  int scaleOf(const Display&) override { return scale; }
  void present(std::span<const OverlayPixels> images) override {
    presented.emplace_back(images.begin(), images.end());
  }
};

// Pixels lie row after row without padding, alpha in the top byte: in an image 320 wide, (300,
// 190) is index 190 * 320 + 300 = 61100. Coordinates are not checked against the image.
std::uint32_t alphaAt(const OverlayPixels& image, int x, int y) {
  return image.pixels[static_cast<std::size_t>(y) * image.pixelWidth + x] >> 24;
}

/// Whether any pixel of the image's rectangle [x0, x1) x [y0, y1) is opaque.
bool paintedIn(const OverlayPixels& image, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (alphaAt(image, x, y) == 0xff) return true;
  return false;
}

const Display kLeft{DisplayID(1), {0, 0, 320, 200}};
const Display kRight{DisplayID(2), {320, 0, 160, 100}};

TEST(OverlayImages, PaintsEachDisplaysBadgesWhereTheyGoAtItsScale) {
  ensureOffscreenApplication();
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    RecordingSurfaces surfaces;
    surfaces.scale = scale;
    OverlayImages overlay(surfaces);
    overlay.show({{kLeft, {Badge{"A", 0, {100, 50}}}}, {kRight, {}}}, 200);
    ASSERT_EQ(surfaces.presented.size(), 1u);
    ASSERT_EQ(surfaces.presented[0].size(), 1u) << "a display without badges gets no image";
    const OverlayPixels& image = surfaces.presented[0][0];
    EXPECT_EQ(image.display, kLeft);
    EXPECT_EQ(image.scale, scale);
    EXPECT_EQ(image.pixelWidth, 320 * scale);
    EXPECT_EQ(image.pixelHeight, 200 * scale);
    // The badge's point is its top left corner, so its middle lies half its size further on.
    // Points are scaled to pixels last, and two pixels each way absorb the rounding.
    const BadgeSize size = BadgeCanvas::badgeSize("A");
    // Opaque in the badge's middle, transparent far from it.
    EXPECT_TRUE(paintedIn(image, static_cast<int>((100 + size.width / 2) * scale) - 2,
                          static_cast<int>((50 + size.height / 2) * scale) - 2,
                          static_cast<int>((100 + size.width / 2) * scale) + 2,
                          static_cast<int>((50 + size.height / 2) * scale) + 2));
    EXPECT_FALSE(paintedIn(image, 0, 0, 40 * scale, 40 * scale));
    EXPECT_EQ(alphaAt(image, 300 * scale, 190 * scale), 0u);
    EXPECT_EQ(overlay.shownFrames(), std::vector<GlobalRect>{kLeft.bounds});
  }
}

TEST(OverlayImages, NoBadgesRemoveEveryImage) {
  ensureOffscreenApplication();
  RecordingSurfaces surfaces;
  OverlayImages overlay(surfaces);
  overlay.show({{kLeft, {Badge{"A", 0, {10, 10}}}}, {kRight, {Badge{"S", 0, {10, 10}}}}}, 200);
  overlay.show({}, 200);
  ASSERT_EQ(surfaces.presented.size(), 2u);
  EXPECT_EQ(surfaces.presented[0].size(), 2u);
  EXPECT_TRUE(surfaces.presented[1].empty());
  EXPECT_TRUE(overlay.shownFrames().empty());
}

TEST(NoticeImages, ThePillShowsAtTheDisplaysTopAndGoesAfterItsHold) {
  ensureOffscreenApplication();
  RecordingSurfaces surfaces;
  // Captured by reference below, so that resetting it later takes the display away from the same
  // notice.
  std::optional<Display> display = kLeft;
  NoticeImages notice(
      surfaces, [&] { return display; }, NoticeTiming{.hold = std::chrono::milliseconds(30)});
  notice.show("Nothing to click");
  ASSERT_EQ(surfaces.presented.size(), 1u);
  ASSERT_EQ(surfaces.presented[0].size(), 1u);
  const OverlayPixels& image = surfaces.presented[0][0];
  EXPECT_EQ(image.display, kLeft);
  // Centred near the top: painted in the middle of the top band, nowhere
  // near the bottom.
  EXPECT_TRUE(paintedIn(image, 150, 8, 170, 40));
  EXPECT_FALSE(paintedIn(image, 0, 100, 320, 200));
  EXPECT_TRUE(notice.isShowing());
  // Waiting runs the event loop, which lets the hold run out; 2000 ms is only the upper limit.
  EXPECT_TRUE(QTest::qWaitFor([&] { return surfaces.presented.size() == 2; }, 2000));
  EXPECT_TRUE(surfaces.presented[1].empty());

  // Without a display nothing is left up.
  display.reset();
  notice.show("Nowhere");
  ASSERT_EQ(surfaces.presented.size(), 3u);
  EXPECT_TRUE(surfaces.presented[2].empty());
  EXPECT_FALSE(notice.isShowing());
}

}  // namespace
}  // namespace glintkey
