// The whole program on the headless desktop, driven from outside as a user
// would: the trigger chord and typed letters through xdotool, or the same
// through the window managers' command (glintkey --show, --send, --status);
// what is on screen through screenshots, widget state through AT-SPI, and the
// keyboard through a grab of our own. The program's trace lines
// (GLINTKEY_TRACE) say when labels are up, so no step waits on a guessed
// delay. A second suite runs the same on a display scaled twice over.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "automation/AutomationJson.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TracedProgram.h"
// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include "tests/support/KeyboardProbe.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using testsupport::capture;
using testsupport::Child;
using testsupport::insideHeadlessDesktop;
using testsupport::keyboardIsFree;
using testsupport::Shown;
using testsupport::spawn;
using testsupport::waitUntil;

void run(const std::string& command) { ASSERT_TRUE(capture(command)) << command; }

/// The root window's pixels.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::string rgb;

  static std::optional<Screenshot> take() {
    auto ppm = capture("import -window root -depth 8 ppm:-");
    if (!ppm) return std::nullopt;
    std::istringstream header(*ppm);
    std::string magic;
    int maxValue = 0;
    Screenshot shot;
    header >> magic >> shot.width >> shot.height >> maxValue;
    if (magic != "P6" || maxValue != 255) return std::nullopt;
    const auto start = static_cast<std::size_t>(header.tellg()) + 1;
    shot.rgb = ppm->substr(start);
    if (shot.rgb.size() < static_cast<std::size_t>(shot.width) * shot.height * 3) return std::nullopt;
    return shot;
  }

  /// The badge fill runs from light to deep yellow: full red, strong green,
  /// little blue.
  bool isBadgeYellow(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    const auto r = static_cast<unsigned char>(rgb[i]);
    const auto g = static_cast<unsigned char>(rgb[i + 1]);
    const auto b = static_cast<unsigned char>(rgb[i + 2]);
    return r >= 230 && g >= 170 && b <= 160;
  }

  /// Whether badge yellow shows on an element or within a few pixels of
  /// it: its badge touches it, inside or beside its leading edge, above or
  /// below it.
  bool hasBadgeAt(const Shown& hint) const {
    constexpr int margin = 6;
    const int left = static_cast<int>(hint.x) - margin;
    const int top = static_cast<int>(hint.y) - margin;
    const int right = static_cast<int>(hint.x + hint.width) + margin;
    const int bottom = static_cast<int>(hint.y + hint.height) + margin;
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        if (isBadgeYellow(x, y)) return true;
      }
    }
    return false;
  }
};

/// How many of `hints` have badge yellow by them on screen now; none
/// when no screenshot could be taken.
std::optional<std::size_t> badgesShown(const std::vector<Shown>& hints) {
  const auto shot = Screenshot::take();
  if (!shot) return std::nullopt;
  std::size_t shown = 0;
  for (const Shown& hint : hints) shown += shot->hasBadgeAt(hint) ? 1 : 0;
  return shown;
}

long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

std::optional<std::string> probe(std::string_view what, pid_t pid, double x, double y) {
  auto out = capture("/usr/bin/python3 " GLINTKEY_SOURCE_DIR "/tests/integration/atspi_probe.py " +
                     std::string(what) + " " + std::to_string(pid) + " " + std::to_string(x) + " " +
                     std::to_string(y));
  if (out && !out->empty() && out->back() == '\n') out->pop_back();
  return out;
}

/// Runs `glintkey` with `arguments` (a shell-quoted string); its standard
/// output, or none when it failed.
std::optional<std::string> glintkey(const std::string& arguments) {
  return capture(std::string(GLINTKEY_PROGRAM) + " " + arguments);
}

/// Sends one automation request with `command` through `glintkey --send`;
/// the reply, or none when the command failed.
std::optional<AutomationReply> send(std::string_view command) {
  const std::string request = R"({"id":"e2e","command":)" + std::string(command) + R"(,"replyPath":""})";
  const auto out = glintkey("--send '" + request + "'");
  if (!out) return std::nullopt;
  auto reply = decode<AutomationReply>(*out);
  EXPECT_TRUE(reply.hasValue()) << *out;
  if (!reply.hasValue()) return std::nullopt;
  return std::move(reply).value();
}

/// The running program's state through `glintkey --status`.
std::optional<SessionSnapshot> status() {
  const auto out = glintkey("--status");
  if (!out) return std::nullopt;
  auto snapshot = decode<SessionSnapshot>(*out);
  if (!snapshot.hasValue()) return std::nullopt;
  return std::move(snapshot).value();
}

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startSession(1); }

  /// Starts gtk3-widget-factory and the program, both drawing at `scale`
  /// device pixels per pixel of theirs (GTK's GDK_SCALE and Qt's
  /// QT_SCALE_FACTOR), and waits for the program to be ready.
  static void startSession(int scale) {
    if (!insideHeadlessDesktop()) return;
    // A settings folder of our own, with the setup done, so that no settings
    // window opens over the widgets.
    configHome_ = std::filesystem::temp_directory_path() / ("glintkey-e2e-" + std::to_string(::getpid()));
    std::filesystem::create_directories(configHome_ / "glintkey");
    std::ofstream(configHome_ / "glintkey" / "defaults.json") << R"({"setupComplete": true})";
    ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
    ::setenv("GLINTKEY_TRACE", "1", 1);
    const std::string factor = std::to_string(scale);

    ::setenv("GDK_SCALE", factor.c_str(), 1);
    factory_ = new Child(
        spawn({"gtk3-widget-factory"}, std::getenv("DISPLAY"), -1, testsupport::Diagnostics::discarded));
    ::unsetenv("GDK_SCALE");
    waitUntil([] { return capture("xdotool search --onlyvisible --class gtk3-widget-factory").has_value(); },
              15s);
    ::setenv("QT_SCALE_FACTOR", factor.c_str(), 1);
    program_ = new Child(spawn({GLINTKEY_PROGRAM}, std::getenv("DISPLAY")));
    ::unsetenv("QT_SCALE_FACTOR");
    for (std::string line = program_->readLine(20s); !line.empty(); line = program_->readLine(20s)) {
      if (line == "ready") {
        ready_ = true;
        break;
      }
    }
  }
  static void TearDownTestSuite() {
    delete program_;
    delete factory_;
    program_ = factory_ = nullptr;
    if (!configHome_.empty()) std::filesystem::remove_all(configHome_);
  }

  void SetUp() override {
    ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
    ASSERT_TRUE(ready_) << "the program did not start";
    // The widget factory in front, as a user would have it.
    run("xdotool search --onlyvisible --class gtk3-widget-factory windowactivate --sync");
  }

  /// Reads trace lines until one starts with `prefix`; that line, or empty.
  static std::string waitFor(std::string_view prefix, std::vector<std::string>* seen = nullptr) {
    for (std::string line = program_->readLine(10s); !line.empty(); line = program_->readLine(10s)) {
      if (seen) seen->push_back(line);
      if (line.starts_with(prefix)) return line;
    }
    return {};
  }

  /// Presses the chord (or runs `command`) and waits for the labels; every
  /// hint shown.
  static std::vector<Shown> openLabels(const std::string& command = "xdotool key super+shift+space") {
    run(command);
    std::vector<std::string> lines;
    const std::string labels = waitFor("labels ", &lines);
    EXPECT_TRUE(labels.starts_with("labels ") && labels != "labels 0") << "no labels: " << labels;
    std::vector<Shown> hints;
    // The hint lines follow the count line at once.
    const int count = labels.starts_with("labels ") ? std::atoi(labels.c_str() + 7) : 0;
    for (int i = 0; i < count; ++i) {
      std::istringstream in(program_->readLine(5s));
      std::string word;
      Shown hint;
      in >> word >> hint.label >> hint.role >> hint.x >> hint.y >> hint.width >> hint.height;
      if (word == "hint") hints.push_back(hint);
    }
    EXPECT_EQ(hints.size(), static_cast<std::size_t>(count));
    return hints;
  }

  static const Shown* first(const std::vector<Shown>& hints, std::string_view role) {
    for (const Shown& hint : hints) {
      if (hint.role == role) return &hint;
    }
    return nullptr;
  }

  static inline Child* factory_ = nullptr;
  static inline Child* program_ = nullptr;
  static inline bool ready_ = false;
  static inline std::filesystem::path configHome_;
};

TEST_F(EndToEnd, TypingACheckBoxLabelFlipsItAndGivesTheKeyboardBack) {
  const std::vector<Shown> hints = openLabels();
  ASSERT_FALSE(hints.empty());

  // The panels paint on the next turns of the program's event loop.
  std::optional<std::size_t> withBadge;
  EXPECT_TRUE(waitUntil([&] { return (withBadge = badgesShown(hints)) == hints.size(); }, 3s))
      << "only " << withBadge.value_or(0) << " of " << hints.size() << " labels on screen";
  EXPECT_FALSE(keyboardIsFree()) << "the keyboard is not captured while labels show";

  const Shown* box = first(hints, "check-box");
  ASSERT_NE(box, nullptr) << "no check box among the labels";
  const auto before = probe("checked", factory_->pid(), box->centreX(), box->centreY());
  ASSERT_TRUE(before);

  run("xdotool type --delay 30 " + box->label);
  EXPECT_EQ(waitFor("press "), "press check-box of pid " + std::to_string(factory_->pid()) + " at " +
                                   (std::ostringstream() << box->centreX() << " " << box->centreY()).str());
  EXPECT_TRUE(waitFor("log perform pid ").starts_with("log perform pid " + std::to_string(factory_->pid())));

  EXPECT_TRUE(waitUntil(
      [&] {
        auto after = probe("checked", factory_->pid(), box->centreX(), box->centreY());
        return after && *after != *before;
      },
      5s))
      << "the check box stayed " << *before;

  // Labels gone, keyboard free: typing reaches a text entry.
  EXPECT_TRUE(waitUntil([] { return keyboardIsFree(); }, 3s));
  EXPECT_TRUE(waitUntil([&] { return badgesShown(hints) == 0u; }, 3s)) << "labels stayed on screen";
  const Shown* entry = first(hints, "entry");
  ASSERT_NE(entry, nullptr) << "no text entry among the labels";
  run("xdotool mousemove " + std::to_string(static_cast<int>(entry->centreX())) + " " +
      std::to_string(static_cast<int>(entry->centreY())) + " click --repeat 3 1");
  run("xdotool type --delay 20 glint");
  EXPECT_TRUE(waitUntil(
      [&] {
        auto text = probe("text", factory_->pid(), entry->centreX(), entry->centreY());
        return text && text->find("glint") != std::string::npos;
      },
      5s))
      << "typing did not reach the entry";
}

TEST_F(EndToEnd, EscapeAClickAndTheChordEachCloseTheLabels) {
  struct Case {
    std::string_view name;
    std::string command;
  };
  const Case cases[] = {
      {"Escape", "xdotool key Escape"},
      // On the bare desktop, away from every widget.
      {"a mouse click", "xdotool mousemove 1910 1070 click 1"},
      {"the chord again", "xdotool key super+shift+space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Shown> hints = openLabels();
    ASSERT_FALSE(hints.empty());
    run(c.command);
    EXPECT_EQ(waitFor("labels "), "labels 0");
    EXPECT_TRUE(waitUntil([] { return keyboardIsFree(); }, 3s));
    EXPECT_TRUE(waitUntil([&] { return badgesShown(hints) == 0u; }, 3s)) << "labels stayed on screen";
  }
}

// The soak build (session_soak_test, run by hand) runs a thousand.
#ifndef GLINTKEY_SESSIONS
#define GLINTKEY_SESSIONS 200
#endif

TEST_F(EndToEnd, ManySessionsLeaveNoGrabNoPanelAndNoGrowth) {
  constexpr int warmUp = 20;
  constexpr int sessions = GLINTKEY_SESSIONS;
  std::vector<Shown> last;
  long settled = 0;
  for (int i = 0; i < sessions; ++i) {
    last = openLabels();
    ASSERT_FALSE(last.empty()) << "session " << i;
    run("xdotool key Escape");
    ASSERT_EQ(waitFor("labels "), "labels 0") << "session " << i;
    if (i + 1 == warmUp) settled = residentKilobytes(program_->pid());
  }
  const long end = residentKilobytes(program_->pid());
  ASSERT_GT(settled, 0);
  std::cout << "resident memory: " << settled << " kB after " << warmUp << " sessions, " << end
            << " kB after " << sessions << "\n";
  EXPECT_LE(end, settled + settled / 20)
      << "resident memory grew from " << settled << " kB to " << end << " kB";

  EXPECT_TRUE(waitUntil([] { return keyboardIsFree(); }, 3s));
  EXPECT_TRUE(waitUntil([&] { return badgesShown(last) == 0u; }, 3s)) << "labels stayed on screen";
}

TEST_F(EndToEnd, StartingAgainBringsTheRunningProgramsSettingsWindowForward) {
  // The second start hands over and ends at once, successfully.
  ASSERT_TRUE(capture(std::string(GLINTKEY_PROGRAM) + " 2>/dev/null"));
  // With the setup done the window carries the settings title.
  const std::string find = "xdotool search --onlyvisible --name 'Glintkey Settings'";
  EXPECT_TRUE(waitUntil([&] { return capture(find).has_value(); }, 5s));
  // Closed with its Close shortcut, typed into it once it is active.
  EXPECT_TRUE(
      waitUntil([&] { return capture(find + " windowactivate --sync 2>/dev/null").has_value(); }, 5s));
  run("xdotool key ctrl+w");
  EXPECT_TRUE(waitUntil([&] { return !capture(find).has_value(); }, 5s)) << "the window did not close";
  EXPECT_TRUE(::kill(program_->pid(), 0) == 0) << "the running program ended";
}

TEST_F(EndToEnd, AWholeSessionThroughTheWindowManagersCommand) {
  const auto before = status();
  ASSERT_TRUE(before) << "glintkey --status did not answer";
  EXPECT_EQ(before->phase, "idle");
  EXPECT_TRUE(before->triggerRegistered);

  // --show starts a session as the chord does; the snapshot lists the labels
  // the trace announced.
  const std::vector<Shown> hints = openLabels(std::string(GLINTKEY_PROGRAM) + " --show");
  ASSERT_FALSE(hints.empty());
  const auto showing = status();
  ASSERT_TRUE(showing);
  EXPECT_EQ(showing->phase, "showing");
  ASSERT_EQ(showing->hints.size(), hints.size());
  for (std::size_t i = 0; i < hints.size(); ++i) {
    EXPECT_EQ(showing->hints[i].label, hints[i].label);
    EXPECT_EQ(showing->hints[i].frame, (RectDump{hints[i].x, hints[i].y, hints[i].width, hints[i].height}));
  }
  EXPECT_FALSE(showing->overlayPanels.empty());

  const Shown* box = first(hints, "check-box");
  ASSERT_NE(box, nullptr) << "no check box among the labels";
  const auto checked = probe("checked", factory_->pid(), box->centreX(), box->centreY());
  ASSERT_TRUE(checked);
  // Typed in upper case, as with Shift held.
  std::string letters;
  for (char c : box->label) letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto typed = send(R"({"press":{"_0":[{"letters":{"_0":")" + letters + R"("}}]}})");
  ASSERT_TRUE(typed);
  EXPECT_FALSE(typed->error);
  EXPECT_TRUE(waitFor("press ").starts_with("press check-box of pid " + std::to_string(factory_->pid())));
  EXPECT_TRUE(waitFor("log perform pid ").starts_with("log perform pid"));
  EXPECT_TRUE(waitUntil(
      [&] {
        auto after = probe("checked", factory_->pid(), box->centreX(), box->centreY());
        return after && *after != *checked;
      },
      5s))
      << "the check box stayed " << *checked;

  std::optional<SessionSnapshot> after;
  EXPECT_TRUE(waitUntil([&] { return (after = status()) && after->phase == "idle"; }, 3s));
  ASSERT_TRUE(after && after->lastPerform && after->lastScan);
  EXPECT_EQ(after->lastPerform->pid, factory_->pid());
  EXPECT_EQ(after->lastScan->candidates, static_cast<int64_t>(hints.size()));
  EXPECT_TRUE(waitUntil([] { return keyboardIsFree(); }, 3s));

  // Escape over the socket closes labels opened by the chord.
  ASSERT_FALSE(openLabels().empty());
  const auto escaped = send(R"({"press":{"_0":[{"escape":{}}]}})");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->snapshot.phase, "idle");
  EXPECT_EQ(waitFor("labels "), "labels 0");
  EXPECT_TRUE(waitUntil([] { return keyboardIsFree(); }, 3s));

  // A request that cannot be read is answered, and the program goes on.
  EXPECT_FALSE(glintkey("--send 'not json' >/dev/null"));
  EXPECT_TRUE(status());
}

/// The same desktop scaled twice over: GTK draws the widget factory at
/// GDK_SCALE=2 and reports its accessible extents in its own, unscaled
/// units; Qt draws our panels at QT_SCALE_FACTOR=2.
class EndToEndAtTwiceTheScale : public EndToEnd {
 protected:
  static void SetUpTestSuite() { startSession(2); }
};

TEST_F(EndToEndAtTwiceTheScale, LabelsSitOnTheirElementsAndTypingOnePressesIt) {
  const std::vector<Shown> hints = openLabels();
  ASSERT_GE(hints.size(), 10u) << "the scaled application's windows were not read";

  std::optional<std::size_t> withBadge;
  EXPECT_TRUE(waitUntil([&] { return (withBadge = badgesShown(hints)) == hints.size(); }, 3s))
      << "only " << withBadge.value_or(0) << " of " << hints.size() << " labels on their elements";

  // The labels are drawn where the scan says the elements are; that the scan
  // is right shows in GTK's own, unscaled coordinates, which the probe reads:
  // half of ours find the very check box the label presses.
  const Shown* box = first(hints, "check-box");
  ASSERT_NE(box, nullptr) << "no check box among the labels";
  const auto before = probe("checked", factory_->pid(), box->centreX() / 2, box->centreY() / 2);
  ASSERT_TRUE(before);
  run("xdotool type --delay 30 " + box->label);
  EXPECT_TRUE(waitFor("press ").starts_with("press check-box of pid " + std::to_string(factory_->pid())));
  EXPECT_TRUE(waitUntil(
      [&] {
        auto after = probe("checked", factory_->pid(), box->centreX() / 2, box->centreY() / 2);
        return after && *after != *before;
      },
      5s))
      << "the check box stayed " << *before;
  EXPECT_TRUE(waitUntil([&] { return badgesShown(hints) == 0u; }, 3s)) << "labels stayed on screen";
}

}  // namespace
}  // namespace glintkey
