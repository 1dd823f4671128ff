// Open menus and lists of other programs, and crowded windows, with the whole
// program on the headless desktop, driven from outside as a user would: the
// chord and typed letters through xdotool, what the program shows through its
// trace lines (GLINTKEY_TRACE), what the other program saw through its own
// output, and the keyboard through a grab of our own. The test programs are
// ours: a GTK 3 window (python3-gi), a Qt 6 window and a page in Chromium,
// which starts once for the whole test program.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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
using testsupport::spawn;
using testsupport::waitUntil;

void run(const std::string& command) { ASSERT_TRUE(capture(command)) << command; }

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double centreX() const { return x + width / 2; }
  double centreY() const { return y + height / 2; }
  bool contains(double px, double py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  bool covers(const Rect& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
  /// Shares area or part of an edge; a shared corner is not enough.
  bool touches(const Rect& o) const {
    const double w = std::min(x + width, o.x + o.width) - std::max(x, o.x);
    const double h = std::min(y + height, o.y + o.height) - std::max(y, o.y);
    return w >= 0 && h >= 0 && (w > 0 || h > 0);
  }
};

/// One label as the program announced it.
struct Shown {
  std::string label;
  std::string role;
  Rect frame;
};

/// One labels session: the hints, and where their badges are drawn.
struct Labels {
  std::vector<Shown> hints;
  /// By label in upper case, as drawn.
  std::vector<std::pair<std::string, Rect>> badges;

  /// The hints of `role` inside `area`, top to bottom.
  std::vector<Shown> inside(const Rect& area, std::string_view role) const {
    std::vector<Shown> found;
    for (const Shown& hint : hints) {
      if (hint.role == role && area.contains(hint.frame.centreX(), hint.frame.centreY()))
        found.push_back(hint);
    }
    std::sort(found.begin(), found.end(),
              [](const Shown& a, const Shown& b) { return a.frame.y < b.frame.y; });
    return found;
  }
};

/// What the keyboard is doing: whether another client could take it now,
/// and which keys are down.
struct KeyboardState {
  bool free = false;
  std::vector<int> down;
};

KeyboardState keyboardState() {
  KeyboardState state;
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return state;
  const int status =
      XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
  state.free = status == GrabSuccess;
  std::array<char, 32> keys{};
  XQueryKeymap(display, keys.data());
  for (int code = 0; code < 256; ++code) {
    if ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1u) state.down.push_back(code);
  }
  XCloseDisplay(display);
  return state;
}

/// The X key code that types `letter`.
int keyCodeOf(char letter) {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  const char name[2] = {letter, '\0'};
  const int code = XKeysymToKeycode(display, XStringToKeysym(name));
  XCloseDisplay(display);
  return code;
}

/// The client area of the first visible window whose title matches `name`.
std::optional<Rect> windowArea(const std::string& name) {
  auto out = capture("xdotool search --onlyvisible --name '" + name + "' | head -1");
  if (!out || out->empty()) return std::nullopt;
  const std::string id = out->substr(0, out->find('\n'));
  auto info = capture("xwininfo -id " + id);
  if (!info) return std::nullopt;
  Rect area;
  std::istringstream lines(*info);
  for (std::string line; std::getline(lines, line);) {
    const auto value = [&line] { return std::stod(line.substr(line.find(':') + 1)); };
    if (line.find("Absolute upper-left X:") != std::string::npos) area.x = value();
    if (line.find("Absolute upper-left Y:") != std::string::npos) area.y = value();
    if (line.find("  Width:") != std::string::npos) area.width = value();
    if (line.find("  Height:") != std::string::npos) area.height = value();
  }
  return area;
}

std::string at(double x, double y) {
  return std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y));
}

class MenuDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!insideHeadlessDesktop()) return;
    // A settings folder of our own, with the setup done.
    home_ = std::filesystem::temp_directory_path() / ("glintkey-menus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_ / "config" / "glintkey");
    std::ofstream(home_ / "config" / "glintkey" / "defaults.json") << R"({"setupComplete": true})";
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("GLINTKEY_TRACE", "1", 1);
    program_ = new Child(spawn({GLINTKEY_PROGRAM}, std::getenv("DISPLAY")));
    for (std::string line = program_->readLine(20s); !line.empty(); line = program_->readLine(20s)) {
      if (line == "ready") {
        ready_ = true;
        break;
      }
    }
  }
  static void TearDownTestSuite() {
    delete program_;
    delete chromium_;
    program_ = chromium_ = nullptr;
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }

  void SetUp() override {
    ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
    ASSERT_TRUE(ready_) << "the program did not start";
  }

  /// Reads trace lines until one starts with `prefix`; that line, or empty.
  static std::string waitFor(std::string_view prefix) {
    for (std::string line = program_->readLine(10s); !line.empty(); line = program_->readLine(10s)) {
      if (line.starts_with(prefix)) return line;
    }
    return {};
  }

  /// Presses the chord and reads the labels that come up.
  static Labels openLabels() {
    run("xdotool key super+shift+space");
    const std::string count = waitFor("labels ");
    EXPECT_TRUE(count.starts_with("labels ") && count != "labels 0") << "no labels: " << count;
    Labels labels;
    const int n = count.starts_with("labels ") ? std::atoi(count.c_str() + 7) : 0;
    for (int i = 0; i < n; ++i) {
      std::istringstream in(program_->readLine(5s));
      std::string word;
      Shown hint;
      in >> word >> hint.label >> hint.role >> hint.frame.x >> hint.frame.y >> hint.frame.width >>
          hint.frame.height;
      if (word == "hint") labels.hints.push_back(hint);
    }
    for (int i = 0; i < n; ++i) {
      std::istringstream in(program_->readLine(5s));
      std::string word, text;
      Rect box;
      in >> word >> text >> box.x >> box.y >> box.width >> box.height;
      if (word != "badge") break;
      labels.badges.emplace_back(text, box);
    }
    EXPECT_EQ(labels.hints.size(), static_cast<std::size_t>(n));
    return labels;
  }

  /// Closes the labels with Escape.
  static void closeLabels() {
    run("xdotool key Escape");
    EXPECT_EQ(waitFor("labels "), "labels 0");
  }

  /// Types `label` and waits until its element has been acted on.
  static void typeLabel(const std::string& label) {
    run("xdotool type --delay 40 " + label);
    EXPECT_TRUE(waitFor("press ").starts_with("press ")) << "nothing was pressed";
    EXPECT_TRUE(waitFor("log perform ").starts_with("log perform ")) << "the press did not finish";
  }

  /// Lines of `child` until one equals `wanted`, all of them collected in
  /// `seen`; whether it came.
  static bool readUntil(const Child& child, std::string_view wanted, std::vector<std::string>& seen) {
    for (std::string line = child.readLine(10s); !line.empty(); line = child.readLine(10s)) {
      seen.push_back(line);
      if (line == wanted) return true;
    }
    return false;
  }

  /// The key presses of the typed label that reached the menu, from the
  /// "menu-key <code>" lines of a test window.
  static std::vector<std::string> lettersThatReachedTheMenu(const std::vector<std::string>& lines,
                                                            const std::string& label) {
    std::vector<std::string> reached;
    for (const char letter : label) {
      const std::string line = "menu-key " + std::to_string(keyCodeOf(letter));
      if (std::find(lines.begin(), lines.end(), line) != lines.end())
        reached.push_back(std::string(1, letter));
    }
    return reached;
  }

  /// The chord over an open menu of `window`: labels on its three items,
  /// the second typed, Beta chosen, no letter of its label in the menu, the
  /// keyboard free afterwards.
  static void pickTheSecondMenuItem(Child& window, const Rect& area) {
    // File, in the menu bar at the window's top-left corner.
    run("xdotool mousemove " + at(area.x + 15, area.y + 10) + " click 1");
    ASSERT_TRUE(waitUntil([] { return !keyboardState().free; }, 5s)) << "the menu did not open";

    const Labels labels = openLabels();
    const std::vector<Shown> items =
        labels.inside({area.x, area.y, area.width + 200, area.height + 200}, "menu-item");
    ASSERT_EQ(items.size(), 3u) << "labels on the menu's items";
    EXPECT_FALSE(keyboardState().free) << "the keyboard is held while labels show";

    typeLabel(items[1].label);
    std::vector<std::string> seen;
    EXPECT_TRUE(readUntil(window, "activated Beta", seen)) << "Beta was not chosen";
    EXPECT_EQ(lettersThatReachedTheMenu(seen, items[1].label), std::vector<std::string>{})
        << "typed letters reached the menu";
    EXPECT_TRUE(waitUntil([] { return keyboardState().free; }, 3s)) << "the keyboard was not given back";
    EXPECT_EQ(keyboardState().down, std::vector<int>{}) << "keys left down";
  }

  static inline Child* program_ = nullptr;
  static inline Child* chromium_ = nullptr;
  static inline bool ready_ = false;
  static inline std::filesystem::path home_;
};

TEST_F(MenuDesktop, AnOpenGtkMenusItemIsPickedWithoutALetterReachingIt) {
  Child window = spawn(
      {"/usr/bin/python3", GLINTKEY_SOURCE_DIR "/tests/integration/gtk_menu_window.py", "100", "100", "menu"},
      std::getenv("DISPLAY"), -1, testsupport::Diagnostics::discarded);
  ASSERT_EQ(window.readLine(15s), "ready");
  std::optional<Rect> area;
  ASSERT_TRUE(waitUntil([&] { return (area = windowArea("Glintkey test menu")).has_value(); }, 5s));
  run("xdotool search --onlyvisible --name 'Glintkey test menu' windowactivate --sync");
  pickTheSecondMenuItem(window, *area);
}

TEST_F(MenuDesktop, AnOpenQtMenusItemIsPickedWithoutALetterReachingIt) {
  Child window = spawn({GLINTKEY_QT_MENU_WINDOW, "700", "100"}, std::getenv("DISPLAY"), -1,
                       testsupport::Diagnostics::discarded);
  ASSERT_EQ(window.readLine(15s), "ready");
  std::optional<Rect> area;
  ASSERT_TRUE(waitUntil([&] { return (area = windowArea("Glintkey test qt menu")).has_value(); }, 5s));
  run("xdotool search --onlyvisible --name 'Glintkey test qt menu' windowactivate --sync");
  pickTheSecondMenuItem(window, *area);
}

TEST_F(MenuDesktop, AnOpenChromiumListsOptionIsPicked) {
  chromium_ =
      new Child(spawn({"chromium", "--no-sandbox", "--user-data-dir=" + (home_ / "chromium").string(),
                       "--no-first-run", "--disable-background-networking", "--disable-component-update",
                       "--disable-sync", "--disable-gpu", "--window-position=0,300", "--window-size=700,500",
                       "file://" GLINTKEY_SOURCE_DIR "/tests/integration/select_page.html"},
                      std::getenv("DISPLAY"), -1, testsupport::Diagnostics::discarded));
  std::optional<Rect> area;
  ASSERT_TRUE(waitUntil([&] { return (area = windowArea("Glintkey select")).has_value(); }, 30s))
      << "chromium did not show the page";
  run("xdotool search --onlyvisible --name 'Glintkey select' windowactivate --sync");

  // The browser shows its page to the accessibility bus once asked; the
  // first labels ask, and the list box shows up soon after.
  std::vector<Shown> boxes;
  ASSERT_TRUE(waitUntil(
      [&] {
        const Labels labels = openLabels();
        closeLabels();
        boxes = labels.inside(*area, "combo-box");
        return !boxes.empty();
      },
      20s))
      << "no label on the list box";
  run("xdotool mousemove " + at(boxes[0].frame.centreX(), boxes[0].frame.centreY()) + " click 1");

  std::vector<Shown> options;
  ASSERT_TRUE(waitUntil(
      [&] {
        const Labels labels = openLabels();
        options = labels.inside({area->x, area->y, area->width, area->height + 200}, "menu-item");
        if (options.size() == 3u) return true;
        closeLabels();
        return false;
      },
      10s))
      << "no labels on the open list's options";
  EXPECT_FALSE(keyboardState().free) << "the keyboard is held while labels show";
  typeLabel(options[1].label);
  EXPECT_TRUE(waitUntil([&] { return windowArea("Picked two").has_value(); }, 5s)) << "Two was not picked";
  EXPECT_TRUE(waitUntil([] { return keyboardState().free; }, 3s)) << "the keyboard was not given back";
}

TEST_F(MenuDesktop, BadgesOnACrowdedToolbarNeitherCoverEachOtherNorLeaveTheirElement) {
  Child window = spawn({"/usr/bin/python3", GLINTKEY_SOURCE_DIR "/tests/integration/gtk_menu_window.py",
                        "300", "600", "toolbar"},
                       std::getenv("DISPLAY"), -1, testsupport::Diagnostics::discarded);
  ASSERT_EQ(window.readLine(15s), "ready");
  std::optional<Rect> area;
  ASSERT_TRUE(waitUntil([&] { return (area = windowArea("Glintkey test toolbar")).has_value(); }, 5s));
  run("xdotool search --onlyvisible --name 'Glintkey test toolbar' windowactivate --sync");

  const Labels labels = openLabels();
  const std::vector<Shown> buttons = labels.inside(*area, "push-button");
  ASSERT_EQ(buttons.size(), 80u) << "the toolbars' buttons";
  ASSERT_EQ(labels.badges.size(), labels.hints.size());
  for (std::size_t i = 0; i < labels.badges.size(); ++i) {
    const auto& [text, box] = labels.badges[i];
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_FALSE(box.covers(labels.badges[j].second)) << text << " covers " << labels.badges[j].first;
    }
  }
  for (const Shown& hint : labels.hints) {
    std::string upper = hint.label;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    const auto badge = std::find_if(labels.badges.begin(), labels.badges.end(),
                                    [&upper](const auto& b) { return b.first == upper; });
    ASSERT_NE(badge, labels.badges.end()) << hint.label;
    EXPECT_TRUE(badge->second.touches(hint.frame)) << upper << " left its element";
  }
  closeLabels();
}

}  // namespace
}  // namespace glintkey
