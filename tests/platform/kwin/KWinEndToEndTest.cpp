// The program itself on a headless KWin (scripts/headless-kwin.sh), watched
// from outside: its session trace (GLINTKEY_TRACE) says when labels are up
// and what was pressed, kwin_fake_keys is the keyboard (KWin's fake input),
// our own KWin script says where the windows are, and the applications tell
// what happened to their widgets. Applications native on Wayland, floating
// side by side as KWin lays windows out: GTK 3, GTK 4 and the Qt 6 test
// program's two windows. Skipped elsewhere.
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
#include "platform/wayland/KWinDesktop.h"
#include "tests/support/ChildProcess.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using namespace testsupport;

/// Only the private session of scripts/headless-kwin.sh: the tests start
/// applications and type keys, which a user's own session must not get.
bool onHeadlessKWin() {
  const char* marker = std::getenv("GLINTKEY_HEADLESS_KWIN");
  return marker != nullptr && *marker != '\0' && KWinDesktop::present();
}

std::string besideThisTest(const std::string& program) {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return program;
  self.resize(static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + program;
}

/// Runs kwin_fake_keys with `steps` to its end.
bool type(const std::vector<std::string>& steps) {
  std::vector<std::string> argv{besideThisTest("kwin_fake_keys")};
  argv.insert(argv.end(), steps.begin(), steps.end());
  auto child = spawn(argv, "", -1, Diagnostics::shown);
  if (child.pid() <= 0) return false;
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT) == 0 &&
         info.si_status == 0;
}

/// Taps the keys of `text` (lower-case letters).
bool typeText(const std::string& text) {
  std::vector<std::string> steps;
  for (char ch : text) steps.emplace_back(1, static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  return type(steps);
}

bool pressChord() { return type({"+leftmeta", "+leftshift", "space", "-leftshift", "-leftmeta"}); }

struct Hint {
  std::string label;
  std::string role;
  GlobalRect frame;
};

class KWinEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!onHeadlessKWin()) GTEST_SKIP() << "needs a KWin session (scripts/headless-kwin.sh)";
    auto opened = KWinDesktop::open();
    ASSERT_TRUE(opened) << opened.error();
    kwin = std::move(opened).value();
    kwin->attach(loop);
    // Qt joins the accessibility bus only when asked to.
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);

    gtk3 = spawn({"gtk3-widget-factory"}, "", -1, Diagnostics::discarded);
    ASSERT_TRUE(settled(gtk3, 1));
    place(gtk3, 0, 0);
    gtk4 = spawn({"gtk4-widget-factory"}, "", -1, Diagnostics::discarded);
    ASSERT_TRUE(settled(gtk4, 1));
    place(gtk4, 1300, 0);
    qt = spawn({besideThisTest("qt_widgets_target"), "0", "0", "0", "0"}, "");
    ASSERT_TRUE(settled(qt, 2));
    place(qt, 200, 860);
    for (const Child* c : {&gtk3, &gtk4, &qt}) ASSERT_TRUE(settled(*c, c == &qt ? 2 : 1));

    configHome = std::filesystem::temp_directory_path() / ("glintkey-kwin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(configHome / "glintkey");
    std::ofstream(configHome / "glintkey" / "defaults.json") << R"({"setupComplete": true})";
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    ::setenv("GLINTKEY_TRACE", "1", 1);
    program = spawn({besideThisTest("glintkey")}, "");
    ::unsetenv("GLINTKEY_TRACE");
    ASSERT_FALSE(waitFor("ready").empty()) << "the program did not start";
  }

  void TearDown() override {
    program.stop();
    qt.stop();
    gtk4.stop();
    gtk3.stop();
    std::error_code ignored;
    if (!configHome.empty()) std::filesystem::remove_all(configHome, ignored);
  }

  /// Moves the windows of `child` to `x`, `y` (side by side from there).
  void place(const Child& child, int x, int y) {
    const std::string script = "var x = " + std::to_string(x) + ";\n" +
                               "workspace.clientList().forEach(function (w) {\n"
                               "  if (w.pid !== " + std::to_string(child.pid()) + ") return;\n"
                               "  var g = w.frameGeometry;\n"
                               "  w.frameGeometry = {x: x, y: " + std::to_string(y) +
                               ", width: g.width, height: g.height};\n"
                               "  x += g.width + 20;\n"
                               "});\n";
    ASSERT_TRUE(kwin::runScript(kwin->bus(), "glintkey-test-place", script));
  }

  /// The windows of `child`, once it shows `count` and KWin has kept them
  /// still for a moment.
  bool settled(const Child& child, std::size_t count) {
    std::vector<GlobalRect> last;
    auto since = std::chrono::steady_clock::now();
    return waitUntil(
        [&] {
          loop.pump(20ms);
          std::vector<GlobalRect> now;
          for (const auto& w : kwin->report().windows) {
            if (w.pid == child.processID()) now.push_back(w.frame);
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

  std::string readQt(std::string_view prefix) {
    for (std::string line = qt.readLine(5s); !line.empty(); line = qt.readLine(5s)) {
      if (line.starts_with(prefix)) return line;
    }
    return {};
  }

  std::string qtEntryText() {
    const std::string command =
        "/usr/bin/python3 -c 'import pyatspi,sys\n"
        "for a in pyatspi.Registry.getDesktop(0):\n"
        " if a is not None and a.get_process_id()==" +
        std::to_string(qt.pid()) +
        ":\n"
        "  m=pyatspi.findDescendant(a, lambda o: o.name==\"Entry\")\n"
        "  t=m.queryText(); sys.stdout.write(t.getText(0, t.characterCount))' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[256];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    ::pclose(pipe);
    return text;
  }

  PolledMainLoop loop;
  std::shared_ptr<KWinDesktop> kwin;
  Child gtk3, gtk4, qt, program;
  std::map<pid_t, std::vector<GlobalRect>> windowsOf;
  std::filesystem::path configHome;
  std::vector<Hint> hints;
};

TEST_F(KWinEndToEnd, LabelsShowOverNativeWindowsPressAndClose) {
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

  // Typing the Qt check box's label presses it.
  const auto qtHints = hintsIn(qt);
  const auto box = std::ranges::find(qtHints, "check-box", &Hint::role);
  ASSERT_NE(box, qtHints.end());
  ASSERT_TRUE(typeText(box->label));
  EXPECT_FALSE(waitFor("log perform pid ").empty());
  EXPECT_EQ(readQt("toggled"), "toggled Remember on");

  // Typing the Qt entry's label gives it the keyboard focus.
  openLabels();
  const auto entries = hintsIn(qt);
  const auto entry = std::ranges::find(entries, "text", &Hint::role);
  ASSERT_NE(entry, entries.end());
  ASSERT_TRUE(typeText(entry->label));
  EXPECT_FALSE(waitFor("log perform pid ").empty());
  EXPECT_EQ(readQt("focus"), "focus Entry");

  // Escape closes the labels and the keyboard is given back: keys typed
  // next reach the entry, and the chord shows labels anew.
  openLabels();
  ASSERT_TRUE(type({"esc"}));
  EXPECT_EQ(waitFor("labels "), "labels 0");
  ASSERT_TRUE(typeText("free"));
  EXPECT_TRUE(waitUntil([&] { return qtEntryText() == "free"; }, 5s)) << qtEntryText();
  // The chord again closes them too: the shortcut service still sees it
  // while our surface holds the keyboard.
  openLabels();
  EXPECT_FALSE(hints.empty());
  ASSERT_TRUE(pressChord());
  EXPECT_EQ(waitFor("labels "), "labels 0");
}

}  // namespace
}  // namespace glintkey
