// The program itself on a headless sway (scripts/headless-sway.sh), watched
// from outside: its session trace (GLINTKEY_TRACE) says when labels are up
// and what was pressed, grim shows what is on screen, wtype is the keyboard,
// and the applications tell what happened to their widgets. Applications
// native on Wayland: GTK 3 tiled on the first output; GTK 4 and the Qt 6
// test program on the second, one Qt window tiled and one floating over
// them. Skipped elsewhere.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "platform/MainLoop.h"
#include "platform/wayland/SwayDesktop.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPointer.h"
#include "tests/support/ChildProcess.h"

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

std::string besideThisTest(const std::string& program) {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return program;
  self.resize(static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + program;
}

/// Runs wtype with `arguments` to its end; it waits first, since the
/// compositor maps its virtual keyboard only a moment after it connects.
bool type(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"wtype", "-s", "300"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto child = spawn(argv, "", -1, Diagnostics::discarded);
  if (child.pid() <= 0) return false;
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT) == 0 &&
         info.si_status == 0;
}

bool pressChord() { return type({"-M", "logo", "-M", "shift", "-k", "space", "-m", "shift", "-m", "logo"}); }

/// The screen's colour at `point` (0xRRGGBB).
std::optional<std::uint32_t> screenColourAt(GlobalPoint point) {
  const std::string command = "grim -t ppm -g '" + std::to_string(static_cast<int>(point.x)) + "," +
                              std::to_string(static_cast<int>(point.y)) + " 1x1' - 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string data;
  char buffer[256];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) data.append(buffer, n);
  ::pclose(pipe);
  if (data.size() < 3) return std::nullopt;
  const auto* rgb = reinterpret_cast<const unsigned char*>(data.data() + data.size() - 3);
  return (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
}

/// The badges' face is a light yellow: much red and green, less blue.
bool looksLikeABadge(std::uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xff),
            b = static_cast<int>(rgb & 0xff);
  return r > 200 && g > 170 && b < r - 40;
}

struct Hint {
  std::string label;
  std::string role;
  GlobalRect frame;
};
struct Badge {
  std::string text;
  GlobalRect frame;
};

std::string lowerCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

/// The program with its trace, and the applications it reads; the
/// applications are started by each test's own fixture.
class WaylandProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!onHeadlessSway()) GTEST_SKIP() << "needs a sway session (scripts/headless-sway.sh)";
    auto opened = SwayDesktop::open(*sway::IpcConnection::socketPath());
    ASSERT_TRUE(opened) << opened.error();
    sway = std::move(opened).value();
    configHome = std::filesystem::temp_directory_path() / ("glintkey-wayland-" + std::to_string(::getpid()));
    std::filesystem::create_directories(configHome / "glintkey");
  }

  void startProgram() {
    std::ofstream(configHome / "glintkey" / "defaults.json") << R"({"setupComplete": true})";
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    ::setenv("GLINTKEY_TRACE", "1", 1);
    program = spawn({besideThisTest("glintkey")}, "");
    ::unsetenv("GLINTKEY_TRACE");
    ASSERT_FALSE(waitFor("ready").empty()) << "the program did not start";
  }

  void TearDown() override {
    program.stop();
    for (auto it = started.rbegin(); it != started.rend(); ++it) (*it)->stop();
    std::error_code ignored;
    if (!configHome.empty()) std::filesystem::remove_all(configHome, ignored);
  }

  /// The windows of `child`, once it shows `count` and sway has stopped
  /// arranging them (decorations settle a moment after a window maps, with
  /// no event).
  bool settled(const Child& child, std::size_t count) {
    std::vector<GlobalRect> last;
    auto since = std::chrono::steady_clock::now();
    return waitUntil(
        [&] {
          std::vector<GlobalRect> now;
          if (const auto tree = sway->tree()) {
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
          windowsOf[child.pid()] = now;
          return at - since >= 500ms;
        },
        20s);
  }

  std::string waitFor(std::string_view prefix) {
    for (std::string line = program.readLine(10s); !line.empty(); line = program.readLine(10s)) {
      if (line.starts_with(prefix)) return line;
    }
    return {};
  }

  /// Presses the chord and reads the labels the trace lists.
  void openLabels() {
    hints.clear();
    badges.clear();
    ASSERT_TRUE(pressChord());
    const std::string count = waitFor("labels ");
    ASSERT_FALSE(count.empty()) << "no labels came up";
    std::istringstream header(count.substr(7));
    int n = 0;
    header >> n;
    for (int i = 0; i < n; ++i) {
      std::istringstream in(program.readLine(5s));
      std::string word;
      Hint h;
      in >> word >> h.label >> h.role >> h.frame.x >> h.frame.y >> h.frame.width >> h.frame.height;
      if (word == "hint") hints.push_back(h);
    }
    for (std::string line = program.readLine(2s); line.starts_with("badge ");
         line = program.readLine(500ms)) {
      std::istringstream in(line);
      std::string word;
      Badge b;
      in >> word >> b.text >> b.frame.x >> b.frame.y >> b.frame.width >> b.frame.height;
      badges.push_back(b);
    }
  }

  std::vector<Hint> hintsIn(const Child& child) const {
    std::vector<Hint> out;
    const auto& windows = windowsOf.at(child.pid());
    for (const auto& h : hints) {
      const GlobalPoint c = h.frame.center();
      for (const auto& w : windows) {
        if (c.x >= w.x && c.x < w.x + w.width && c.y >= w.y && c.y < w.y + w.height) {
          out.push_back(h);
          break;
        }
      }
    }
    return out;
  }

  /// Prints a Python expression over the accessibility bus, with `app` the
  /// application of `pid`; empty when it cannot be read.
  static std::string readOverTheBus(pid_t pid, const std::string& expression) {
    const std::string command =
        "/usr/bin/python3 -c 'import pyatspi,sys\n"
        "for app in pyatspi.Registry.getDesktop(0):\n"
        " if app is not None and app.get_process_id()==" +
        std::to_string(pid) + ":\n  sys.stdout.write(str(" + expression + "))' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[256];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    ::pclose(pipe);
    return text;
  }

  std::unique_ptr<SwayDesktop> sway;
  Child program;
  /// The applications started, stopped in reverse order.
  std::vector<Child*> started;
  std::map<pid_t, std::vector<GlobalRect>> windowsOf;
  std::filesystem::path configHome;
  std::vector<Hint> hints;
  std::vector<Badge> badges;
};

/// GTK 3 tiled on the first output; GTK 4 and the Qt 6 test program on the
/// second, one Qt window tiled and one floating over them.
class WaylandEndToEnd : public WaylandProgram {
 protected:
  void SetUp() override {
    WaylandProgram::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Qt joins the accessibility bus only when asked to.
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    ASSERT_TRUE(sway->runCommand("focus output HEADLESS-1"));
    gtk3 = spawn({"gtk3-widget-factory"}, "", -1, Diagnostics::discarded);
    started.push_back(&gtk3);
    ASSERT_TRUE(settled(gtk3, 1));
    ASSERT_TRUE(sway->runCommand("focus output HEADLESS-2"));
    gtk4 = spawn({"gtk4-widget-factory"}, "", -1, Diagnostics::discarded);
    started.push_back(&gtk4);
    ASSERT_TRUE(settled(gtk4, 1));
    qt = spawn({besideThisTest("qt_widgets_target"), "0", "0", "0", "0"}, "");
    started.push_back(&qt);
    ASSERT_TRUE(settled(qt, 2));
    // Its first window floats over the tiled ones; the second stays tiled.
    ASSERT_TRUE(sway->runCommand("[title=\"Qt first\"] floating enable, move absolute position 1400 100"));
    ASSERT_TRUE(settled(qt, 2));
    startProgram();
  }

  /// The Qt program's next line starting with `prefix`, or empty.
  std::string readQt(std::string_view prefix) {
    for (std::string line = qt.readLine(5s); !line.empty(); line = qt.readLine(5s)) {
      if (line.starts_with(prefix)) return line;
    }
    return {};
  }

  /// The text of the Qt program's entry, read over the accessibility bus.
  std::string qtEntryText() {
    return readOverTheBus(qt.pid(),
                          "(lambda t: t.getText(0, t.characterCount))(pyatspi.findDescendant(app, lambda o: "
                          "o.name==\"Entry\").queryText())");
  }

  Child gtk3, gtk4, qt;
};

TEST_F(WaylandEndToEnd, LabelsShowOverNativeWindowsPressAndClose) {
  openLabels();
  const struct {
    const char* name;
    const Child* app;
    std::size_t least;
  } apps[] = {{"GTK 3", &gtk3, 20}, {"GTK 4", &gtk4, 20}, {"Qt 6", &qt, 4}};
  for (const auto& a : apps) {
    SCOPED_TRACE(a.name);
    EXPECT_GE(hintsIn(*a.app).size(), a.least);
  }
  ASSERT_FALSE(badges.empty());
  // Every badge is on screen: its face's middle is badge-coloured.
  int drawn = 0;
  for (const auto& b : badges) {
    const auto colour = screenColourAt({b.frame.x + 3, b.frame.y + b.frame.height / 2});
    if (colour && looksLikeABadge(*colour)) ++drawn;
  }
  EXPECT_GE(drawn * 10, static_cast<int>(badges.size()) * 9) << drawn << " of " << badges.size();

  // Typing the Qt check box's label presses it.
  const auto qtHints = hintsIn(qt);
  const auto box = std::ranges::find(qtHints, "check-box", &Hint::role);
  ASSERT_NE(box, qtHints.end());
  ASSERT_TRUE(type({lowerCase(box->label)}));
  EXPECT_FALSE(waitFor("log perform pid ").empty());
  EXPECT_EQ(readQt("toggled"), "toggled Remember on");

  // Typing the Qt entry's label gives it the keyboard focus.
  openLabels();
  const auto entries = hintsIn(qt);
  // Qt 6 calls a line edit plain "text" (a text area).
  const auto entry = std::ranges::find(entries, "text", &Hint::role);
  ASSERT_NE(entry, entries.end());
  ASSERT_TRUE(type({lowerCase(entry->label)}));
  EXPECT_FALSE(waitFor("log perform pid ").empty());
  EXPECT_EQ(readQt("focus"), "focus Entry");

  // Escape closes the labels and the keyboard is given back: keys typed
  // next reach the entry, and the chord shows labels anew.
  openLabels();
  ASSERT_TRUE(type({"-k", "Escape"}));
  EXPECT_EQ(waitFor("labels "), "labels 0");
  const auto badge = badges.front();
  EXPECT_FALSE(looksLikeABadge(
      screenColourAt({badge.frame.x + 3, badge.frame.y + badge.frame.height / 2}).value_or(0)))
      << "the overlay is gone";
  ASSERT_TRUE(type({"free"}));
  EXPECT_TRUE(waitUntil([&] { return qtEntryText() == "free"; }, 5s)) << qtEntryText();
  // The chord again closes them too: sway runs its binding while our
  // surfaces hold the keyboard.
  openLabels();
  EXPECT_FALSE(hints.empty());
  ASSERT_TRUE(pressChord());
  EXPECT_EQ(waitFor("labels "), "labels 0");

  // And so does a click anywhere, through a pointer device of our own
  // (the headless sway has none).
  PolledMainLoop loop;
  auto connection = WaylandConnection::connect(loop);
  ASSERT_TRUE(connection) << connection.error();
  auto pointer = WaylandPointer::create(*connection.value());
  ASSERT_NE(pointer, nullptr);
  openLabels();
  EXPECT_FALSE(hints.empty());
  const GlobalPoint beside{1280 + 1270, 790};
  ASSERT_TRUE(pointer->post(MouseEventType::moved, beside));
  ASSERT_TRUE(pointer->post(MouseEventType::leftDown, beside));
  ASSERT_TRUE(pointer->post(MouseEventType::leftUp, beside));
  EXPECT_EQ(waitFor("labels "), "labels 0");
}

/// Windows that draw a shadow inside their surface: GTK 3 floating on the
/// first output (reaching over the second), Chromium (native, tiled, which
/// keeps a margin even so) on the second, showing a page, right of where
/// GTK 3 covers it, whose check box names the window after its state.
class WaylandShadows : public WaylandProgram {
 protected:
  void SetUp() override {
    WaylandProgram::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(sway->runCommand("focus output HEADLESS-1"));
    gtk3 = spawn({"gtk3-widget-factory"}, "", -1, Diagnostics::discarded);
    started.push_back(&gtk3);
    ASSERT_TRUE(settled(gtk3, 1));
    ASSERT_TRUE(
        sway->runCommand("[app_id=gtk3-widget-factory] floating enable, move absolute position 0 20"));
    ASSERT_TRUE(settled(gtk3, 1));

    std::ofstream(configHome / "page.html")
        << "<!doctype html><title>Shadows</title><body style='margin:40px 40px 40px 300px'>"
           "<button style='background:#0000ff;width:200px;height:80px;border:0'>Blue</button>"
           "<input type=checkbox id=c onchange=\"document.title='checked '+this.checked\">"
           "<label for=c>Check</label></body>";
    std::vector<std::string> argv{"chromium",
                                  "--ozone-platform=wayland",
                                  "--user-data-dir=" + (configHome / "chromium").string(),
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--disable-gpu"};
    // Chromium refuses to run as root with its sandbox on.
    if (::geteuid() == 0) argv.emplace_back("--no-sandbox");
    argv.push_back("file://" + (configHome / "page.html").string());
    ASSERT_TRUE(sway->runCommand("focus output HEADLESS-2"));
    chromium = spawn(argv, "", -1, Diagnostics::discarded);
    started.push_back(&chromium);
    ASSERT_TRUE(settled(chromium, 1));
    startProgram();
  }

  std::string chromiumTitle() {
    const auto tree = sway->tree();
    if (!tree) return {};
    for (const auto& w : tree->windows) {
      if (w.pid == chromium.processID()) return w.title;
    }
    return {};
  }

  Child gtk3, chromium;
};

TEST_F(WaylandShadows, LabelsLieOnTheirElementsAndPress) {
  // Chromium's page joins the bus a moment after its window shows.
  std::vector<Hint> inChromium;
  for (int attempt = 0; attempt < 10; ++attempt) {
    openLabels();
    if (HasFatalFailure()) return;
    inChromium = hintsIn(chromium);
    if (std::ranges::count(inChromium, "check-box", &Hint::role) > 0) break;
    ASSERT_TRUE(type({"-k", "Escape"}));
    waitFor("labels 0");
  }
  EXPECT_GE(hintsIn(gtk3).size(), 10u);
  const auto box = std::ranges::find(inChromium, "check-box", &Hint::role);
  ASSERT_NE(box, inChromium.end());
  int drawn = 0;
  for (const auto& b : badges) {
    const auto colour = screenColourAt({b.frame.x + 3, b.frame.y + b.frame.height / 2});
    if (colour && looksLikeABadge(*colour)) ++drawn;
  }
  EXPECT_GE(drawn * 10, static_cast<int>(badges.size()) * 9) << drawn << " of " << badges.size();

  // The blue button's label frame is where the button shows: a margin
  // taken wrongly would move it off by the shadow's width.
  const auto blue = std::ranges::find_if(
      inChromium, [](const Hint& h) { return h.frame.width == 200 && h.frame.height == 80; });
  ASSERT_NE(blue, inChromium.end());
  const GlobalRect button = blue->frame;
  ASSERT_TRUE(type({"-k", "Escape"}));
  EXPECT_EQ(waitFor("labels "), "labels 0");
  for (const GlobalPoint corner :
       {GlobalPoint{button.x + 2, button.y + 2}, GlobalPoint{button.maxX() - 3, button.maxY() - 3}}) {
    const std::uint32_t rgb = screenColourAt(corner).value_or(0);
    EXPECT_TRUE((rgb & 0xffff00) < 0x303000 && (rgb & 0xff) > 0xc0) << std::hex << rgb;
  }

  // Typing the check box's label checks it.
  openLabels();
  const auto again = hintsIn(chromium);
  const auto check = std::ranges::find(again, "check-box", &Hint::role);
  ASSERT_NE(check, again.end());
  ASSERT_TRUE(type({lowerCase(check->label)}));
  EXPECT_TRUE(waitUntil([&] { return chromiumTitle().starts_with("checked true"); }, 5s)) << chromiumTitle();

  // Typing the label of the floating GTK 3 window's second page switch
  // (in its header bar, from the left) selects that page.
  openLabels();
  auto pages = hintsIn(gtk3);
  const GlobalRect content = windowsOf.at(gtk3.pid()).front();
  std::erase_if(pages, [&](const Hint& h) { return h.role != "radio-button" || h.frame.y > content.y + 50; });
  std::ranges::sort(pages, {}, [](const Hint& h) { return h.frame.x; });
  ASSERT_EQ(pages.size(), 3u);
  ASSERT_TRUE(type({lowerCase(pages[1].label)}));
  const std::string checked =
      "pyatspi.findDescendant(app, lambda o: o.name==\"Page 2\").getState().contains(pyatspi.STATE_CHECKED)";
  EXPECT_TRUE(waitUntil([&] { return readOverTheBus(gtk3.pid(), checked) == "True"; }, 5s));
}

}  // namespace
}  // namespace glintkey
