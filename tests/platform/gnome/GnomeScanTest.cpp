// The program's scan on a headless GNOME Shell (scripts/headless-gnome.sh)
// with Glintkey's extension: `glintkey --scan` over a native GTK 3 window
// finds its controls inside the window the extension reports. Skipped
// elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/wayland/GnomeDesktop.h"
#include "tests/support/ChildProcess.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using namespace testsupport;

bool onHeadlessGnome() {
  const char* marker = std::getenv("GLINTKEY_HEADLESS_GNOME");
  return marker != nullptr && *marker != '\0' && GnomeDesktop::present();
}

std::string besideThisTest(const std::string& program) {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return program;
  self.resize(static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + program;
}

std::string output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

TEST(GnomeScan, FindsTheControlsOfANativeWindowInsideIt) {
  if (!onHeadlessGnome()) GTEST_SKIP() << "needs a GNOME Shell session (scripts/headless-gnome.sh)";
  auto opened = GnomeDesktop::open();
  ASSERT_TRUE(opened) << opened.error();
  auto gnome = std::move(opened).value();
  Child gtk3 = spawn({"gtk3-widget-factory"}, "", -1, Diagnostics::discarded);
  // The extension's rectangles: the window geometry inside the surface,
  // GTK 3's shadow as the margin, once the window has drawn it.
  std::vector<ClientWindow> windows;
  EXPECT_TRUE(waitUntil(
      [&] {
        windows = gnome->clientWindows(gtk3.processID());
        return !windows.empty() && windows[0].frameExtents.value_or(FrameExtents{}).left > 0;
      },
      20s));

  const std::string scan = besideThisTest("glintkey") + " --platform wayland --scan";
  nlohmann::json found;
  // The application may still be joining the accessibility bus.
  ASSERT_TRUE(waitUntil(
      [&] {
        found = nlohmann::json::parse(output(scan), nullptr, false);
        return found.is_object() && found["candidates"].size() >= 20;
      },
      20s))
      << found.dump().substr(0, 400);
  windows = gnome->clientWindows(gtk3.processID());
  ASSERT_FALSE(windows.empty());
  const GlobalRect w = windows[0].frame;
  int inside = 0;
  for (const auto& c : found["candidates"]) {
    const double x = c["frame"]["x"].get<double>() + c["frame"]["width"].get<double>() / 2;
    const double y = c["frame"]["y"].get<double>() + c["frame"]["height"].get<double>() / 2;
    if (x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height) ++inside;
  }
  EXPECT_EQ(inside, static_cast<int>(found["candidates"].size()));
  gtk3.stop();
}

}  // namespace
}  // namespace glintkey
