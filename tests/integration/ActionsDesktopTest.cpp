// Actions other than a press, with the whole program on the headless desktop,
// driven as a user would: the chord and the label's letters through xdotool
// (the last one with the modifier that chooses the action), what the program
// did through its trace, and what the window saw through its own output. The
// window is ours (tests/integration/gtk_actions_window.py, GTK 3).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

class ActionsDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!insideHeadlessDesktop()) return;
    program_ = TracedProgram::start(GLINTKEY_PROGRAM, "actions").release();
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }

  void SetUp() override {
    if (!insideHeadlessDesktop()) GTEST_SKIP() << "run inside scripts/headless-desktop.sh";
    ASSERT_NE(program_, nullptr) << "the program did not start";
    window_ = std::make_unique<Child>(spawn(
        {"/usr/bin/python3", GLINTKEY_SOURCE_DIR "/tests/integration/gtk_actions_window.py", "100", "100"},
        std::getenv("DISPLAY")));
    ASSERT_TRUE(seen("ready")) << "the window did not show";
    // The accessibility bridge answers a moment after the first frame.
    std::this_thread::sleep_for(500ms);
  }
  void TearDown() override {
    capture("xdotool key Escape");
    window_.reset();
  }

  /// Reads the window's lines until one starts with `prefix`; that line, or empty.
  std::string windowSays(std::string_view prefix) {
    for (std::string line = window_->readLine(10s); !line.empty(); line = window_->readLine(10s)) {
      if (line.starts_with(prefix)) return line;
    }
    return {};
  }
  bool seen(std::string_view line) {
    for (std::string said = window_->readLine(10s); !said.empty(); said = window_->readLine(10s)) {
      if (said == line) return true;
    }
    return false;
  }

  /// The labels up now, of `role`, top to bottom.
  static std::vector<Shown> ofRole(const std::vector<Shown>& hints, std::string_view role) {
    std::vector<Shown> found;
    for (const Shown& hint : hints) {
      if (hint.role == role) found.push_back(hint);
    }
    std::ranges::sort(found, [](const Shown& a, const Shown& b) { return a.y < b.y; });
    return found;
  }

  /// Types `label`, its last letter with `modifier` held ("" for none); the
  /// program's log line about the action.
  static std::string typeWith(const std::string& label, const std::string& modifier) {
    if (label.size() > 1) capture("xdotool type --delay 30 " + label.substr(0, label.size() - 1));
    const std::string last = label.substr(label.size() - 1);
    capture("xdotool key " + (modifier.empty() ? last : modifier + "+" + last));
    return program_->waitFor("log perform pid ");
  }

  static TracedProgram* program_;
  std::unique_ptr<Child> window_;
};

TracedProgram* ActionsDesktop::program_ = nullptr;

TEST_F(ActionsDesktop, ShiftOnTheLastLetterRightClicksAndTheContextMenuGetsLabels) {
  const auto buttons = ofRole(program_->openLabels(), "push-button");
  ASSERT_EQ(buttons.size(), 5u);
  EXPECT_NE(typeWith(buttons[1].label, "shift").find("pointed(right)"), std::string::npos);
  ASSERT_TRUE(seen("context-menu")) << "the right click opened no context menu";
  // The menu's items get labels on the next chord, and typing one picks it.
  // The chord reaches labels over a menu once the menu holds the keyboard.
  ASSERT_TRUE(testsupport::waitUntil([] { return !keyboardIsFree(); }, 5s)) << "the menu took no keyboard";
  // A chord again within the key-repeat window of the first one is taken for
  // the first one's key still held (its release went to our capture's grab).
  std::this_thread::sleep_for(1s);
  const auto items = ofRole(program_->openLabels(), "menu-item");
  ASSERT_EQ(items.size(), 2u);
  program_->type(items[1]);
  EXPECT_EQ(windowSays("activated"), "activated Paste");
}

TEST_F(ActionsDesktop, AltOnTheLastLetterDoubleClicksAWord) {
  // GTK 3 tells its entries as text like its text views: the entry, then the view.
  const auto views = ofRole(program_->openLabels(), "text");
  ASSERT_EQ(views.size(), 2u);
  EXPECT_NE(typeWith(views[1].label, "alt").find("pointed(double)"), std::string::npos);
  // Selecting by word passes through the spaces around it first.
  EXPECT_TRUE(seen("selected supercalifragilistic")) << "no word was selected";
}

TEST_F(ActionsDesktop, CopyPutsTheButtonsNameOnTheClipboard) {
  const auto buttons = ofRole(program_->openLabels(), "push-button");
  ASSERT_EQ(buttons.size(), 5u);
  // Tab steps click, right click, double, middle, hover, drag, then copy.
  for (int i = 0; i < 6; ++i) capture("xdotool key Tab");
  EXPECT_NE(typeWith(buttons[0].label, "").find("copied"), std::string::npos);
  EXPECT_EQ(windowSays("clipboard"), "clipboard Copy me");
}

TEST_F(ActionsDesktop, CopyTakesAnEntrysTextOverItsName) {
  const auto entries = ofRole(program_->openLabels(), "text");
  ASSERT_EQ(entries.size(), 2u) << "the entry, then the text view";
  for (int i = 0; i < 6; ++i) capture("xdotool key Tab");
  EXPECT_NE(typeWith(entries[0].label, "").find("copied"), std::string::npos);
  EXPECT_EQ(windowSays("clipboard"), "clipboard typed words");
}

TEST_F(ActionsDesktop, ShowWithAnActionOpensLabelsThatDoIt) {
  ASSERT_TRUE(capture(GLINTKEY_PROGRAM " --show --action copy")) << "glintkey --show refused";
  const std::string count = program_->waitFor("labels ");
  const int n = count.starts_with("labels ") ? std::atoi(count.c_str() + 7) : 0;
  std::vector<Shown> hints;
  for (int i = 0; i < n; ++i) {
    std::istringstream in(program_->child().readLine(5s));
    std::string word;
    Shown hint;
    in >> word >> hint.label >> hint.role >> hint.x >> hint.y >> hint.width >> hint.height;
    if (word == "hint") hints.push_back(hint);
  }
  const auto buttons = ofRole(hints, "push-button");
  ASSERT_EQ(buttons.size(), 5u);
  EXPECT_NE(typeWith(buttons[0].label, "").find("copied"), std::string::npos);
  EXPECT_EQ(windowSays("clipboard"), "clipboard Copy me");
}

TEST_F(ActionsDesktop, HoverLeavesThePointerForTheTooltip) {
  const auto buttons = ofRole(program_->openLabels(), "push-button");
  ASSERT_EQ(buttons.size(), 5u);
  for (int i = 0; i < 4; ++i) capture("xdotool key Tab");
  EXPECT_NE(typeWith(buttons[0].label, "").find("pointed(hover)"), std::string::npos);
  EXPECT_EQ(windowSays("tooltip"), "tooltip Copy me");
}

TEST_F(ActionsDesktop, RepeatShowsLabelsAgainAfterAPressUntilEscape) {
  const auto buttons = ofRole(program_->openLabels(), "push-button");
  ASSERT_EQ(buttons.size(), 5u);
  capture("xdotool key Return");
  typeWith(buttons[2].label, "");
  EXPECT_EQ(windowSays("clicked"), "clicked Press me");
  const std::string again = program_->waitFor("labels ");
  EXPECT_TRUE(again.starts_with("labels ") && again != "labels 0") << "labels did not come back: " << again;
  capture("xdotool key Escape");
  EXPECT_EQ(program_->waitFor("labels "), "labels 0");
}

TEST_F(ActionsDesktop, CtrlOnTheLastLetterAddsARowToTheSelection) {
  const auto hints = program_->openLabels();
  const auto rows = ofRole(hints, "list-item");
  ASSERT_EQ(rows.size(), 3u) << "labels on the list's rows";
  EXPECT_NE(typeWith(rows[1].label, "ctrl").find("pointed(ctrl-click)"), std::string::npos);
  EXPECT_EQ(windowSays("rows"), "rows 2");
}

TEST_F(ActionsDesktop, DragTakesTwoLabelsAndDrops) {
  const auto buttons = ofRole(program_->openLabels(), "push-button");
  ASSERT_EQ(buttons.size(), 5u);
  for (int i = 0; i < 5; ++i) capture("xdotool key Tab");
  capture("xdotool type --delay 30 " + buttons[3].label);
  // The labels show again for the drop point.
  const std::string again = program_->waitFor("labels ");
  EXPECT_TRUE(again.starts_with("labels ") && again != "labels 0") << again;
  EXPECT_NE(typeWith(buttons[4].label, "").find("pointed(drag)"), std::string::npos);
  EXPECT_TRUE(seen("dropped")) << "nothing was dropped";
}

TEST_F(ActionsDesktop, AMiddleClickOrACtrlClickOnALinkInChromiumOpensItInANewTab) {
  const std::string profile =
      std::filesystem::temp_directory_path() / ("glintkey-actions-chromium-" + std::to_string(::getpid()));
  Child chromium = spawn({"chromium", "--no-sandbox", "--user-data-dir=" + profile, "--no-first-run",
                          "--disable-background-networking", "--disable-component-update", "--disable-sync",
                          "--disable-gpu", "--window-position=560,100", "--window-size=700,500",
                          "file://" GLINTKEY_SOURCE_DIR "/tests/integration/pages/link_page.html"},
                         std::getenv("DISPLAY"), -1, testsupport::Diagnostics::discarded);
  // The browser shows its page to the accessibility bus once asked; the
  // first labels ask, and the link shows up soon after.
  std::vector<Shown> links, tabs;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        const auto hints = program_->openLabels();
        capture("xdotool key Escape");
        program_->waitFor("labels 0");
        links = ofRole(hints, "link");
        tabs = ofRole(hints, "radio-button");
        return !links.empty();
      },
      40s))
      << "no label on the link";
  const std::size_t tabsBefore = tabs.size();
  // The tabs now, once the browser has shown them.
  auto tabsNow = [&](std::size_t wanted) {
    return testsupport::waitUntil(
        [&] {
          const auto hints = program_->openLabels();
          capture("xdotool key Escape");
          program_->waitFor("labels 0");
          return ofRole(hints, "radio-button").size() == wanted;
        },
        10s);
  };
  program_->openLabels();
  for (int i = 0; i < 3; ++i) capture("xdotool key Tab");
  EXPECT_NE(typeWith(links[0].label, "").find("pointed(middle)"), std::string::npos);
  EXPECT_TRUE(tabsNow(tabsBefore + 1)) << "the middle click opened no tab";

  // Ctrl held on the last letter does the same through a Ctrl+click.
  const auto again = ofRole(program_->openLabels(), "link");
  ASSERT_FALSE(again.empty());
  EXPECT_NE(typeWith(again[0].label, "ctrl").find("pointed(ctrl-click)"), std::string::npos);
  EXPECT_TRUE(tabsNow(tabsBefore + 2)) << "the Ctrl+click opened no tab";
  std::error_code ignored;
  chromium.stop();
  std::filesystem::remove_all(profile, ignored);
}

}  // namespace
}  // namespace glintkey
