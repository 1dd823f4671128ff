/*
 * Checks a short message pill that appears on one screen, holds, fades and hides itself. The
 * screen choice and the position are static functions tested on plain rectangles; the rest runs a
 * real widget and needs the application to exist first. Each show asks a callback for the screen,
 * so a test changes the fixture's screen and shows again. Phases advance through timers, so the
 * tests run the event loop and choose short times to see a change or 60 seconds to prevent one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <cmath>
#include <string_view>

#include "app/look/BadgeStyle.h"
#include "app/overlay/NoticeQt.h"
#include "tests/support/OffscreenApplication.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;

void ensureApplication() { ensureOffscreenApplication(); }

const NoticeScreen kPrimary{{0, 0, 1440, 900}, {0, 25, 1440, 875}};
// Stands to the right of the primary and 100 pixels higher, so negative y values are covered too.
// Its visible area starts 30 pixels below its top, at -70.
const NoticeScreen kSecondary{{1440, -100, 1920, 1080}, {1440, -70, 1920, 1000}};

constexpr std::string_view kMessage =
    "Labels can't open while another program holds the keyboard, such as a password prompt.";

TEST(NoticeScreenTest, PicksTheScreenUnderTheMouseElseThePrimary) {
  const std::vector<QRect> frames{kPrimary.frame, kSecondary.frame};
  struct Case {
    std::string_view name;
    QPoint mouse;
    std::vector<QRect> frames;
    std::optional<std::size_t> index;
  };
  // The primary covers columns 0 to 1439, so x = 1440 already belongs to the secondary. A mouse
  // outside every frame falls back to index 0, and an empty list has no index to give.
  const Case cases[] = {
      {"on the primary", {10, 10}, frames, 0},
      {"on the secondary", {1500, -50}, frames, 1},
      {"first column of the secondary", {1440, 0}, frames, 1},
      {"on no screen", {-5, -5}, frames, 0},
      {"no screens at all", {10, 10}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NoticeQt::screenIndexFor(c.mouse, c.frames), c.index);
  }
}

TEST(NoticeScreenTest, CentresOnTheWholeScreenBelowTheVisibleTop) {
  struct Case {
    std::string_view name;
    NoticeScreen screen;
    QSize pill;
  };
  const Case cases[] = {
      {"primary, even width", kPrimary, {400, 36}},
      {"secondary, odd width", kSecondary, {401, 37}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect frame = NoticeQt::frameFor(c.pill, c.screen);
    EXPECT_EQ(frame.size(), c.pill);
    // The height comes from the visible frame, not the whole one: 25 + 8 = 33 on the primary and
    // -70 + 8 = -62 on the secondary.
    EXPECT_EQ(frame.top(), c.screen.visibleFrame.top() + 8);
    const double centre = c.screen.frame.x() + c.screen.frame.width() / 2.0;
    // An odd width cannot be centred exactly on an even screen. On the secondary the centre is
    // 2400, so a pill 401 wide would need x = 2199.5, and either neighbour is half a pixel off.
    EXPECT_LE(std::abs(frame.x() + frame.width() / 2.0 - centre), 0.5);
  }
  // A half pixel rounds away from zero.
  EXPECT_EQ(NoticeQt::frameFor({401, 37}, kPrimary).x(), 520);
}

// Constructed before the fixture's members, which may be widgets.
struct WithApplication {
  WithApplication() { ensureApplication(); }
};

// Base classes are built before members, so the application exists by the time the notice is
// constructed. Creating it in SetUp would be too late, as that runs after the members.
class NoticeQtTest : public ::testing::Test, WithApplication {
 protected:
  std::optional<NoticeScreen> screen = kSecondary;
  // The callback reads the fixture's screen on each call, so a test can change or clear it between
  // two shows.
  NoticeQt notice{
      {.hold = 20ms, .fade = 20ms}, [this] { return screen; }, [] { return Backdrop::translucent; }};
};

TEST_F(NoticeQtTest, PillIsTheTextPlusItsMargins) {
  const QFontMetricsF metrics(NoticeQt::font());
  notice.show("");
  // With no text just the margins remain: 36 across, and 20 on top of the rounded-up line height.
  EXPECT_EQ(notice.panel().size(), QSize(36, static_cast<int>(std::ceil(metrics.height())) + 20));
  notice.show(kMessage);
  const QSize size = notice.panel().size();
  EXPECT_EQ(size.height(), static_cast<int>(std::ceil(metrics.height())) + 20);
  EXPECT_GE(size.width() - 36,
            metrics.horizontalAdvance(QString::fromUtf8(kMessage.data(), kMessage.size())));
  EXPECT_EQ(notice.panel().geometry(), NoticeQt::frameFor(size, kSecondary));
  EXPECT_EQ(notice.panel().message().toStdString(), kMessage);
}

TEST_F(NoticeQtTest, ShowsThenFadesAndHidesByItself) {
  EXPECT_EQ(notice.phase(), NoticeQt::Phase::hidden);
  notice.show(kMessage);
  EXPECT_EQ(notice.phase(), NoticeQt::Phase::shown);
  EXPECT_TRUE(notice.panel().isVisible());
  EXPECT_EQ(notice.panel().windowOpacity(), 1.0);
  // Runs the event loop until the condition holds. The 10 seconds are a limit for slow machines;
  // the hold and fade together ask for 40 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return notice.phase() == NoticeQt::Phase::hidden; }, 10000));
  EXPECT_FALSE(notice.panel().isVisible());
  EXPECT_LT(notice.panel().windowOpacity(), 0.01);
}

TEST_F(NoticeQtTest, AShowDuringTheFadeWinsOverIt) {
  // The short hold reaches the fade at once, and the long fade keeps the notice in it while the
  // test goes on.
  notice.setTiming({.hold = 1ms, .fade = 60s});
  notice.show("first");
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice.phase() == NoticeQt::Phase::fading; }, 10000));
  QTest::qWait(30);
  ASSERT_LT(notice.panel().windowOpacity(), 1.0);

  // Set before the second show, so that the new message cannot begin its own fade during the wait
  // below.
  notice.setTiming({.hold = 60s, .fade = 60s});
  notice.show("second");
  EXPECT_EQ(notice.phase(), NoticeQt::Phase::shown);
  EXPECT_EQ(notice.panel().windowOpacity(), 1.0);
  EXPECT_EQ(notice.panel().message(), QStringLiteral("second"));
  // The old fade is gone: nothing dims or hides the new message.
  QTest::qWait(30);
  EXPECT_EQ(notice.panel().windowOpacity(), 1.0);
  EXPECT_TRUE(notice.panel().isVisible());
}

TEST_F(NoticeQtTest, WithNoScreenNothingShowsAndNothingLingers) {
  notice.setTiming({.hold = 60s, .fade = 60s});
  notice.show("first");
  ASSERT_TRUE(notice.panel().isVisible());
  // The callback now returns no screen. The next show has to take down the visible pill as well as
  // not show a new one.
  screen.reset();
  notice.show("second");
  EXPECT_EQ(notice.phase(), NoticeQt::Phase::hidden);
  // The second text is dropped before it reaches the panel.
  EXPECT_EQ(notice.panel().message(), QStringLiteral("first"));
}

TEST_F(NoticeQtTest, DrawsAYellowCapsule) {
  // Long times keep the pill fully shown while it is drawn and read.
  notice.setTiming({.hold = 60s, .fade = 60s});
  notice.show("Hello");
  const QImage image = notice.panel().grab().toImage();
  const QSize size = image.size();
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(image.pixel(size.width() - 1, 0)), 0);
  // The capsule's outline runs half a pixel inside the 4-pixel inset.
  EXPECT_EQ(QColor(image.pixel(size.width() / 2, 4)).rgb(), BadgeStyle::border().rgb());
  // One pixel of the exact text colour is enough, since the edges of smoothed letters blend with
  // the background.
  bool hasText = false;
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x)
      hasText |= QColor(image.pixel(x, y)).rgb() == BadgeStyle::text().rgb();
  }
  EXPECT_TRUE(hasText);
}

}  // namespace
}  // namespace glintkey
