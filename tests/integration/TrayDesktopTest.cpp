// The tray icon as a user sees it: Glintkey's icon embedded in a real tray
// (tint2) on a dark panel and on a light one, read back from the screen.
// Graphics must stand out from what is around them by 3:1 (WCAG's non-text
// contrast): the pixels that do must outline the icon, and make up a good
// part of it.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/ChildProcess.h"
#include "tests/support/TracedProgram.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using namespace testsupport;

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

constexpr int kPanelHeight = 32;

/// A panel across the top of the screen holding only the tray.
std::string tint2Config(std::string_view colour) {
  return "rounded = 0\nborder_width = 0\nbackground_color = " + std::string(colour) +
         " 100\nborder_color = #000000 0\n"
         "panel_items = S\npanel_size = 100% " +
         std::to_string(kPanelHeight) +
         "\npanel_position = top center horizontal\npanel_background_id = 1\npanel_padding = 0 0 0\n"
         "systray_padding = 4 4 4\nsystray_background_id = 0\nsystray_icon_size = 22\n"
         "autohide = 0\nstrut_policy = none\n";
}

QImage panelStrip() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen->grabWindow(0, 0, 0, screen->geometry().width(), kPanelHeight)
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

struct Seen {
  QRect icon;       // pixels that differ from the panel at all
  QRect standsOut;  // pixels that differ by 3:1 or more
  int drawn = 0;
  int outstanding = 0;
};

Seen look(const QImage& strip, QRgb panel) {
  Seen seen;
  for (int y = 0; y < strip.height(); ++y) {
    for (int x = 0; x < strip.width(); ++x) {
      const QRgb pixel = strip.pixel(x, y);
      if (contrast(pixel, panel) < 1.15) continue;
      ++seen.drawn;
      seen.icon |= QRect(x, y, 1, 1);
      if (contrast(pixel, panel) < 3) continue;
      ++seen.outstanding;
      seen.standsOut |= QRect(x, y, 1, 1);
    }
  }
  return seen;
}

class TrayDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!insideHeadlessDesktop() || QGuiApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "tray_desktop_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }

  void SetUp() override {
    if (!insideHeadlessDesktop()) GTEST_SKIP() << "needs the headless desktop";
    if (capture("command -v tint2").value_or("").empty()) GTEST_SKIP() << "needs tint2";
  }
};

TEST_F(TrayDesktop, TheIconStandsOutOnADarkAndALightPanel) {
  struct Case {
    std::string_view name;
    std::string_view colour;
  };
  const Case cases[] = {{"dark panel", "#202020"}, {"light panel", "#f2f2f2"}};
  const auto folder =
      std::filesystem::temp_directory_path() / ("glintkey-tint2-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = folder / "tint2rc";
    std::ofstream(config) << tint2Config(c.colour);
    Child panel = spawn({"tint2", "-c", config.string()}, display(), -1, Diagnostics::discarded);
    const QRgb background = QColor(QString::fromLatin1(c.colour.data(), c.colour.size())).rgb();
    QImage strip;
    ASSERT_TRUE(waitUntil(
        [&] {
          strip = panelStrip();
          return !strip.isNull() && strip.pixel(2, 2) == background;
        },
        10s))
        << "no panel showed: " << strip.width() << "x" << strip.height() << " "
        << (strip.isNull() ? 0u : strip.pixel(2, 2));

    auto program = TracedProgram::start(GLINTKEY_PROGRAM, "tray");
    ASSERT_NE(program, nullptr);
    Seen seen;
    // Embedded once the tray has taken it and it has drawn itself.
    waitUntil(
        [&] {
          seen = look(panelStrip(), background);
          return seen.icon.width() >= 14 && seen.icon.height() >= 10;
        },
        10s);
    program.reset();
    panel.stop();

    ASSERT_GE(seen.icon.width(), 14) << "the icon never showed in the tray";
    EXPECT_LE(seen.icon.width(), 24);
    EXPECT_LE(seen.icon.height(), 24);
    // A pixel of rim on each side may merge into a dark panel.
    EXPECT_GE(seen.standsOut.width(), seen.icon.width() - 3);
    EXPECT_GE(seen.standsOut.height(), seen.icon.height() - 3);
    EXPECT_GE(seen.outstanding, seen.drawn / 4) << seen.outstanding << " of " << seen.drawn;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace glintkey
