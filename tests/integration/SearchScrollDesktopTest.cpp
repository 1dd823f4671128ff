// The search and the scroll mode with the whole program on the headless
// desktop, driven as a user would (the chord, `/`, words and keys through
// xdotool, or `glintkey --show`), with what the program did read from its
// trace and what the application saw read back from it: a GTK 3 widget
// factory, a long GTK 3 list of our own (tests/integration/gtk_long_list.py)
// and Chromium on pages of ours.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TracedProgram.h"
// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include <X11/Xlib.h>

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using testsupport::capture;
using testsupport::Child;
using testsupport::insideHeadlessDesktop;
using testsupport::Shown;
using testsupport::spawn;
using testsupport::TracedProgram;
using testsupport::waitUntil;

/// Whether another client could take the keyboard now.
bool keyboardIsFree() {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const int status =
      XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
  XCloseDisplay(display);
  return status == GrabSuccess;
}

/// Whether a window's title matches `pattern` (a regular expression).
bool windowTitled(const std::string& pattern) {
  return capture("xdotool search --name '" + pattern + "' >/dev/null").has_value();
}

class SearchScrollDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!insideHeadlessDesktop()) return;
    program_ = TracedProgram::start(GLINTKEY_PROGRAM, "search").release();
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }
  void SetUp() override {
    if (!insideHeadlessDesktop()) GTEST_SKIP() << "run inside scripts/headless-desktop.sh";
    ASSERT_NE(program_, nullptr) << "the program did not start";
  }
  void TearDown() override {
    capture("xdotool key Escape");
    capture("xdotool key Escape");
  }

  /// The next count of labels drawn, and the labels.
  static std::vector<Shown> nextLabels(int* count = nullptr) {
    const std::string line = program_->waitFor("labels ");
    const int n = line.starts_with("labels ") ? std::atoi(line.c_str() + 7) : -1;
    if (count != nullptr) *count = n;
    std::vector<Shown> hints;
    for (int i = 0; i < n; ++i) {
      std::istringstream in(program_->child().readLine(5s));
      std::string word;
      Shown hint;
      in >> word >> hint.label >> hint.role >> hint.x >> hint.y >> hint.width >> hint.height;
      if (word == "hint") hints.push_back(hint);
    }
    return hints;
  }
  /// Reads label counts until one is `wanted`; whether it came.
  static bool labelsCome(int wanted) {
    for (int i = 0; i < 40; ++i) {
      int count = -1;
      nextLabels(&count);
      if (count == wanted) return true;
      if (count < 0) return false;
    }
    return false;
  }

  static TracedProgram* program_;
};

TracedProgram* SearchScrollDesktop::program_ = nullptr;

/// A Chromium of its own profile on `page`, stopped and cleaned up at the end.
struct ChromiumOn {
  explicit ChromiumOn(std::string_view page)
      : profile(std::filesystem::temp_directory_path() /
                ("glintkey-search-chromium-" + std::to_string(::getpid()))),
        child(spawn(
            {"chromium", "--no-sandbox", "--user-data-dir=" + profile.string(), "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-gpu", "--window-position=200,100", "--window-size=800,600",
             std::string("file://" GLINTKEY_SOURCE_DIR "/tests/integration/pages/") + std::string(page)},
            std::getenv("DISPLAY"), -1, testsupport::Diagnostics::discarded)) {}
  ~ChromiumOn() {
    child.stop();
    std::error_code ignored;
    std::filesystem::remove_all(profile, ignored);
  }
  std::filesystem::path profile;
  Child child;
};

/// Opens and closes labels until one of `role` shows (the browser shows its
/// page to the accessibility bus once asked); whether one did.
bool waitForLabelOfRole(std::string_view role, TracedProgram& program) {
  return waitUntil(
      [&] {
        const auto hints = program.openLabels();
        capture("xdotool key Escape");
        program.waitFor("labels 0");
        for (const Shown& hint : hints) {
          if (hint.role == role) return true;
        }
        return false;
      },
      40s);
}

TEST_F(SearchScrollDesktop, ASearchInTheWidgetFactoryLeavesOneLabelAndReturnPressesIt) {
  Child factory =
      spawn({"gtk3-widget-factory"}, std::getenv("DISPLAY"), -1, testsupport::Diagnostics::discarded);
  ASSERT_TRUE(waitForLabelOfRole("push-button", *program_)) << "the widget factory showed no labels";
  ASSERT_FALSE(program_->openLabels().empty());
  capture("xdotool key slash");
  // Case aside, these are the words of the font button, "Sans Regular".
  capture("xdotool type --delay 40 'SANS reg'");
  EXPECT_TRUE(labelsCome(1)) << "the search did not narrow the labels to one";
  capture("xdotool key Return");
  EXPECT_FALSE(program_->waitFor("log perform pid ").empty()) << "nothing was acted on";
  EXPECT_TRUE(waitUntil([] { return windowTitled("^Pick a Font"); }, 10s))
      << "the font button was not pressed";
  EXPECT_TRUE(waitUntil(keyboardIsFree, 3s));
  factory.stop();
}

TEST_F(SearchScrollDesktop, ScrollingALongGtkListDownAndBackUpLeavesTheKeyboardFree) {
  Child list =
      spawn({"/usr/bin/python3", GLINTKEY_SOURCE_DIR "/tests/integration/gtk_long_list.py", "100", "100"},
            std::getenv("DISPLAY"));
  ASSERT_EQ(list.readLine(10s), "ready");
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(capture(GLINTKEY_PROGRAM " --show --action scroll").has_value());
  // The list is the front window's only scrollable area: it is taken at once.
  int count = -1;
  nextLabels(&count);
  EXPECT_EQ(count, 0);
  const auto positionAfter = [&](const std::string& key) {
    capture("xdotool key " + key);
    int position = -1;
    for (std::string line = list.readLine(3s); line.starts_with("scrolled "); line = list.readLine(1s)) {
      position = std::atoi(line.c_str() + 9);
    }
    return position;
  };
  const int step = positionAfter("j");
  EXPECT_GT(step, 0) << "j did not scroll";
  const int page = positionAfter("space");
  EXPECT_GT(page, step) << "Space did not scroll a page";
  EXPECT_GT(positionAfter("End"), 5000) << "End did not reach the bottom";
  EXPECT_EQ(positionAfter("Home"), 0) << "Home did not reach the top";
  EXPECT_FALSE(keyboardIsFree()) << "the keyboard was let go while scrolling";
  capture("xdotool key Escape");
  EXPECT_TRUE(waitUntil(keyboardIsFree, 3s)) << "the keyboard is still held after Escape";
  list.stop();
}

TEST_F(SearchScrollDesktop, ShowWithASearchPressesANamedLinkInChromium) {
  ChromiumOn chromium("link_page.html");
  ASSERT_TRUE(waitForLabelOfRole("link", *program_)) << "no label on the link";
  ASSERT_TRUE(capture(GLINTKEY_PROGRAM " --show --search 'open the TARGET'").has_value());
  // The one match is acted on without a label (a link is clicked).
  EXPECT_FALSE(program_->waitFor("log perform pid ").empty()) << "nothing was acted on";
  EXPECT_TRUE(waitUntil([] { return windowTitled("^Glintkey target"); }, 10s)) << "the link was not followed";
  EXPECT_TRUE(waitUntil(keyboardIsFree, 3s));
}

TEST_F(SearchScrollDesktop, ScrollingALongChromiumPageDownAndBackUp) {
  ChromiumOn chromium("long_page.html");
  ASSERT_TRUE(waitUntil([] { return windowTitled("^Glintkey at 0"); }, 30s)) << "the page did not load";
  ASSERT_TRUE(capture(GLINTKEY_PROGRAM " --show --action scroll").has_value());
  int count = -1;
  const std::vector<Shown> areas = nextLabels(&count);
  if (count > 0) {
    // Several areas: the page's own is picked by its label.
    const Shown* page = nullptr;
    for (const Shown& area : areas) {
      if (area.role == "document-web") page = &area;
    }
    ASSERT_NE(page, nullptr) << "no label on the page";
    capture("xdotool type --delay 30 " + page->label);
  }
  capture("xdotool key End");
  EXPECT_TRUE(waitUntil([] { return windowTitled("^Glintkey at [1-9][0-9][0-9][0-9]"); }, 10s))
      << "End did not scroll the page down";
  capture("xdotool key Home");
  EXPECT_TRUE(waitUntil([] { return windowTitled("^Glintkey at 0"); }, 10s)) << "Home did not scroll back up";
  capture("xdotool key Escape");
  EXPECT_TRUE(waitUntil(keyboardIsFree, 3s)) << "the keyboard is still held after Escape";
}

}  // namespace
}  // namespace glintkey
