// Whole scans on a headless sway (scripts/headless-sway.sh) of applications
// native on Wayland, whose extents are relative to their windows: every
// candidate must land inside its window's content on the right output.
// Skipped elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/wayland/WaylandSession.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopScan.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using namespace testsupport;

/// Only the private session of scripts/headless-sway.sh: the tests start
/// applications and type keys, which a user's own session must not get.
bool onHeadlessSway() {
  const char* marker = std::getenv("GLINTKEY_HEADLESS_SWAY");
  return marker != nullptr && *marker != '\0' && sway::IpcConnection::socketPath().has_value();
}

bool inside(const GlobalRect& frame, const GlobalRect& window) {
  const GlobalPoint c = frame.center();
  return c.x >= window.x && c.x < window.x + window.width && c.y >= window.y &&
         c.y < window.y + window.height;
}

class WaylandScan : public testing::Test {
 protected:
  void SetUp() override {
    if (!onHeadlessSway()) GTEST_SKIP() << "needs a sway session (scripts/headless-sway.sh)";
    auto opened = WaylandSession::open(loop);
    ASSERT_TRUE(opened) << opened.error();
    platform = std::move(opened).value();
    const AXWindowSystem windowSystem = platform->windowSystem();
    lanes = std::make_unique<Lanes>(
        [windowSystem] { return std::make_unique<AtspiAccessibility>(windowSystem); }, mainThread);
  }

  /// The windows of `child` in sway's tree (with their decorations), once
  /// it shows `count` and sway has stopped arranging them: a new window's
  /// decorations settle a moment after it maps (GTK 3 negotiates them), and
  /// sway reports no event for that.
  std::vector<GlobalRect> settledWindowsOf(const Child& child, std::size_t count) {
    std::vector<GlobalRect> last;
    auto since = std::chrono::steady_clock::now();
    waitUntil([&] {
      loop.pump(0ms);
      std::vector<GlobalRect> now;
      if (const auto tree = platform->desktop->tree()) {
        for (const auto& w : tree->windows) {
          if (w.pid == child.processID()) now.push_back(w.frame);
        }
      }
      const auto at = std::chrono::steady_clock::now();
      if (now.size() != count || now != last) {
        last = now;
        since = at;
        return false;
      }
      return at - since >= 500ms;
    });
    return last;
  }

  /// Scans until `pid` has candidates (an application joins the bus a
  /// moment after its window shows).
  ScanReport scanFinding(PID pid) {
    ScanReport report;
    waitUntil(
        [&] {
          loop.pump(0ms);
          report = scanOnce(*platform->desktop, *lanes, mainThread);
          return std::ranges::count(report.candidates, pid, &Candidate<ElementRef>::pid) >= 3;
        },
        20s);
    return report;
  }

  PolledMainLoop loop;
  std::unique_ptr<WaylandSession> platform;
  ManualExecutor mainThread;
  std::unique_ptr<Lanes> lanes;
};

std::string besideThisTest(const std::string& program) {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return program;
  self.resize(static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + program;
}

TEST_F(WaylandScan, NativeWindowsCandidatesLieInTheirWindowsOnTheirOutput) {
  // Qt joins the accessibility bus only when asked to.
  ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::size_t windows;
  };
  const Case cases[] = {
      {"GTK 3", {"gtk3-widget-factory"}, 1},
      {"GTK 4", {"gtk4-widget-factory"}, 1},
      {"Qt 6", {besideThisTest("qt_widgets_target"), "0", "0", "0", "0"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // On the second output, so that an extent left relative to its window
    // would land on the first.
    ASSERT_TRUE(platform->desktop->runCommand("focus output HEADLESS-2"));
    auto app = spawn(c.argv, "", -1, Diagnostics::discarded);
    ASSERT_GT(app.pid(), 0) << c.argv[0];
    const auto windows = settledWindowsOf(app, c.windows);
    ASSERT_EQ(windows.size(), c.windows);
    for (const auto& w : windows) EXPECT_GE(w.x, 1280) << "tiled on the second output";
    const ScanReport report = scanFinding(app.processID());
    int mine = 0;
    for (const auto& candidate : report.candidates) {
      if (candidate.pid != app.processID()) continue;
      ++mine;
      // Clipped to the window with its decorations: a surface wider than
      // its tile reaches under the border.
      EXPECT_TRUE(
          std::ranges::any_of(windows, [&](const GlobalRect& w) { return inside(candidate.frame, w); }))
          << candidate.frame.x << "," << candidate.frame.y << " " << candidate.frame.width << "x"
          << candidate.frame.height;
    }
    EXPECT_GE(mine, c.windows == 1 ? 10 : 3);
    app.stop();
    waitUntil([&] {
      loop.pump(0ms);
      return platform->desktop->clientWindows(app.processID()).empty();
    });
  }
}

}  // namespace
}  // namespace glintkey
