// Labels and presses in applications of several toolkits on the headless
// desktop (scripts/headless-desktop.sh), with the whole program driven as a
// user would: a Qt 6 program of our own with two windows, a Qt 5 editor from
// Debian (featherpad), and a GTK 3 list whose rows open on a click but
// ignore activation, as the places in a file manager's side pane do. Each
// check compares the labels with what the application reports over AT-SPI
// and reads the effect of a press back from the application.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/x11/X11BusAddress.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TracedProgram.h"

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

/// A showing element as its application reports it over AT-SPI.
struct Reported {
  std::string role;
  double x = 0, y = 0, width = 0, height = 0;
  std::string name;
};

std::vector<Reported> reported(pid_t pid, const std::vector<std::string>& roles) {
  std::string command =
      "/usr/bin/python3 " GLINTKEY_SOURCE_DIR "/tests/integration/atspi_elements.py " + std::to_string(pid);
  for (const auto& role : roles) command += " '" + role + "'";
  std::vector<Reported> elements;
  const auto out = capture(command);
  if (!out) return elements;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Reported e;
    std::string number;
    std::getline(fields, e.role, '\t');
    for (double* field : {&e.x, &e.y, &e.width, &e.height}) {
      std::getline(fields, number, '\t');
      *field = std::atof(number.c_str());
    }
    std::getline(fields, e.name);
    elements.push_back(e);
  }
  return elements;
}

std::optional<Reported> reportedNamed(pid_t pid, const std::string& role, std::string_view name) {
  for (const Reported& e : reported(pid, {role})) {
    if (e.name == name) return e;
  }
  return std::nullopt;
}

/// The label shown over an element: same role, same frame.
const Shown* labelOver(const std::vector<Shown>& hints, const Reported& element, std::string_view role) {
  for (const Shown& hint : hints) {
    if (hint.role == role && std::abs(hint.x - element.x) <= 1 && std::abs(hint.y - element.y) <= 1 &&
        std::abs(hint.width - element.width) <= 1 && std::abs(hint.height - element.height) <= 1) {
      return &hint;
    }
  }
  return nullptr;
}

/// Reads a child's lines until one equals `wanted`; the lines read before it
/// go to `before`.
bool lineFrom(const Child& child, std::string_view wanted, std::vector<std::string>* before = nullptr) {
  for (std::string line = child.readLine(5s); !line.empty(); line = child.readLine(5s)) {
    if (line == wanted) return true;
    if (before) before->push_back(line);
  }
  return false;
}

std::optional<std::string> windowOfName(const std::string& title) {
  auto found = capture("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
  if (!found || found->empty()) return std::nullopt;
  return found->substr(0, found->find('\n'));
}

/// The active window and the client stacking order, topmost last, as
/// decimal window ids.
std::optional<unsigned long> activeWindow() {
  auto out = capture("xdotool getactivewindow 2>/dev/null");
  if (!out || out->empty()) return std::nullopt;
  return std::stoul(*out);
}

std::vector<unsigned long> stackingOrder() {
  std::vector<unsigned long> order;
  auto out = capture("xprop -root -notype _NET_CLIENT_LIST_STACKING");
  if (!out) return order;
  for (std::size_t at = out->find("0x"); at != std::string::npos; at = out->find("0x", at + 2)) {
    order.push_back(std::stoul(out->substr(at), nullptr, 16));
  }
  return order;
}

/// Which of two windows is higher in the stacking order.
std::optional<unsigned long> upperOf(unsigned long a, unsigned long b) {
  const auto order = stackingOrder();
  const auto pa = std::find(order.begin(), order.end(), a);
  const auto pb = std::find(order.begin(), order.end(), b);
  if (pa == order.end() || pb == order.end()) return std::nullopt;
  return pa > pb ? a : b;
}

bool activate(const std::string& windowId) {
  return capture("xdotool windowactivate --sync " + windowId + " 2>/dev/null").has_value();
}

std::string accessibilityBusAddress() {
  auto out = capture(
      "dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress");
  if (!out) return {};
  std::string address = *out;
  std::erase_if(address, [](char c) { return c == ' ' || c == '\n'; });
  return address;
}

std::optional<std::string> busAddressOnDisplay() {
  const auto property = capture("xprop -root AT_SPI_BUS 2>/dev/null");
  if (!property || property->find('"') == std::string::npos) return std::nullopt;
  const auto open = property->find('"');
  return property->substr(open + 1, property->rfind('"') - open - 1);
}

void setAccessibilityEnabled(bool on) {
  capture(std::string("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                      "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                      "variant:boolean:") +
          (on ? "true" : "false"));
}

class AppPressDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!insideHeadlessDesktop()) return;
    // As on a desktop whose bus launcher did not know the display: the
    // program puts the address there, and the Qt 5 editor started after it
    // finds the bus only through it.
    addressBefore_ = busAddressOnDisplay();
    capture("xprop -root -remove AT_SPI_BUS");
    program_ = TracedProgram::start(GLINTKEY_PROGRAM, "app-press").release();
  }

  // Each application is started by the first test that needs it: ctest runs
  // every test in a process of its own.

  /// The Qt program, once both its windows are placed; null when they never were.
  static Child* qt() {
    if (qt_ != nullptr) return qtShown_ ? qt_ : nullptr;
    qt_ = new Child(spawn({GLINTKEY_QT_WIDGETS_TARGET, "40", "40", "240", "200"}, std::getenv("DISPLAY"), -1,
                          testsupport::Diagnostics::discarded));
    for (int shown = 0; shown < 2;) {
      const std::string line = qt_->readLine(15s);
      if (line.empty()) break;
      if (line.starts_with("shown ")) ++shown;
      qtShown_ = shown == 2;
    }
    return qtShown_ ? qt_ : nullptr;
  }

  /// The GTK list, once placed.
  static Child* rows() {
    if (rows_ != nullptr) return rowsShown_ ? rows_ : nullptr;
    rows_ = new Child(
        spawn({"/usr/bin/python3", GLINTKEY_SOURCE_DIR "/tests/integration/gtk_rows_target.py", "1000", "40"},
              std::getenv("DISPLAY"), -1, testsupport::Diagnostics::discarded));
    rowsShown_ = rows_->readLine(15s).starts_with("shown ");
    return rowsShown_ ? rows_ : nullptr;
  }

  /// The Qt 5 editor, its window moved where no other window is.
  static Child* editor() {
    if (editor_ != nullptr) return editorShown_ ? editor_ : nullptr;
    editor_ =
        new Child(spawn({"featherpad"}, std::getenv("DISPLAY"), -1, testsupport::Diagnostics::discarded));
    const std::string pid = std::to_string(editor_->pid());
    std::optional<std::string> window;
    if (!waitUntil(
            [&] { return (window = capture("xdotool search --onlyvisible --pid " + pid)).has_value(); },
            15s)) {
      return nullptr;
    }
    editorWindow_ = window->substr(0, window->find('\n'));
    editorShown_ = capture("xdotool windowsize --sync " + editorWindow_ + " 900 450").has_value() &&
                   capture("xdotool windowmove --sync " + editorWindow_ + " 700 520").has_value();
    return editorShown_ ? editor_ : nullptr;
  }

  static void TearDownTestSuite() {
    delete editor_;
    delete rows_;
    delete qt_;
    delete program_;
    editor_ = rows_ = qt_ = nullptr;
    program_ = nullptr;
    // Later tests on this desktop find the address as they would have.
    if (!busAddressOnDisplay() && addressBefore_) {
      capture("xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS '" + *addressBefore_ + "'");
    }
  }

  void SetUp() override {
    ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
    ASSERT_NE(program_, nullptr) << "the program did not start";
  }

  /// Brings a window forward and opens the labels.
  static std::vector<Shown> labelsWithFront(const std::string& windowId) {
    EXPECT_TRUE(activate(windowId));
    return program_->openLabels();
  }

  static inline TracedProgram* program_ = nullptr;
  static inline Child* qt_ = nullptr;
  static inline Child* rows_ = nullptr;
  static inline Child* editor_ = nullptr;
  static inline bool qtShown_ = false;
  static inline bool rowsShown_ = false;
  static inline bool editorShown_ = false;
  static inline std::string editorWindow_;
  static inline std::optional<std::string> addressBefore_;
};

TEST(AccessStepDesktop, TurningAccessOnPutsTheBusAddressOnTheDisplayButNeverReplacesOne) {
  ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
  const std::string address = accessibilityBusAddress();
  ASSERT_FALSE(address.empty());
  const auto before = busAddressOnDisplay();
  AtspiAccessibility ax(
      AXWindowSystem{.publishBusAddress = [](const std::string& a) { publishAccessibilityBusAddress(a); }});

  capture("xprop -root -remove AT_SPI_BUS");
  setAccessibilityEnabled(false);
  ASSERT_FALSE(ax.isProcessTrusted());
  ax.requestTrust();
  EXPECT_TRUE(ax.isProcessTrusted());
  EXPECT_EQ(busAddressOnDisplay(), address);

  // Another session's bus on the same display keeps its address.
  capture("xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS unix:path=/elsewhere");
  EXPECT_EQ(publishAccessibilityBusAddress(address), BusAddressPublication::alreadyThere);
  EXPECT_EQ(busAddressOnDisplay(), "unix:path=/elsewhere");

  setAccessibilityEnabled(true);
  capture("xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS '" + before.value_or(address) + "'");
}

TEST_F(AppPressDesktop, TheProgramPutsTheBusAddressOnTheDisplay) {
  const std::string address = accessibilityBusAddress();
  ASSERT_FALSE(address.empty());
  EXPECT_EQ(busAddressOnDisplay(), address);
}

TEST_F(AppPressDesktop, QtButtonsAndCheckBoxesArePressedAndAnEntryIsClicked) {
  ASSERT_NE(qt(), nullptr) << "the Qt program did not show its windows";
  const auto first = windowOfName("Qt first");
  ASSERT_TRUE(first);
  struct Case {
    std::string_view name;
    std::string atspiRole;
    std::string element;
    std::string labelRole;
    // A focus action is no press: the entry is clicked, and the click gives it the focus.
    std::string act;
    std::string effect;
  };
  const Case cases[] = {
      {"button", "push button", "Count", "push-button", "pressed(0)", "clicked Count"},
      {"check box", "check box", "Remember", "check-box", "pressed(0)", "toggled Remember on"},
      {"entry", "text", "Entry", "text", "clicked", "focus Entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto element = reportedNamed(qt_->pid(), c.atspiRole, c.element);
    ASSERT_TRUE(element) << c.element << " is not showing on the bus";
    const std::vector<Shown> hints = labelsWithFront(*first);
    const Shown* hint = labelOver(hints, *element, c.labelRole);
    ASSERT_NE(hint, nullptr) << "no " << c.labelRole << " label over " << c.element;
    const std::string performed = program_->type(*hint);
    EXPECT_TRUE(performed.ends_with(", " + c.act)) << performed;
    EXPECT_TRUE(lineFrom(*qt_, c.effect)) << "the Qt program did not say: " << c.effect;
  }
}

TEST_F(AppPressDesktop, AQtFiveEditorGetsLabelsAndItsCheckBoxIsPressed) {
  ASSERT_NE(editor(), nullptr) << "featherpad showed no window";
  const std::string pid = std::to_string(editor_->pid());
  // Registered on the bus through the address on the display.
  std::vector<Reported> buttons;
  ASSERT_TRUE(waitUntil([&] { return !(buttons = reported(editor_->pid(), {"push button"})).empty(); }, 10s))
      << "featherpad is not on the accessibility bus";

  const std::vector<Shown> hints = labelsWithFront(editorWindow_);
  std::string unlabelled;
  for (const Reported& button : buttons) {
    if (labelOver(hints, button, "push-button") == nullptr) {
      unlabelled += " '" + button.name + "' at " + std::to_string(button.x) + "," + std::to_string(button.y);
    }
  }
  EXPECT_EQ(unlabelled, "") << "of " << buttons.size() << " buttons";

  const auto boxes = reported(editor_->pid(), {"check box"});
  ASSERT_FALSE(boxes.empty()) << "no check box in featherpad's search bar";
  const Reported& box = boxes.front();
  const Shown* hint = labelOver(hints, box, "check-box");
  ASSERT_NE(hint, nullptr) << "no label over featherpad's check box";
  auto checked = [&] {
    return capture("/usr/bin/python3 " GLINTKEY_SOURCE_DIR "/tests/integration/atspi_probe.py checked " +
                   pid + " " + std::to_string(hint->centreX()) + " " + std::to_string(hint->centreY()));
  };
  const auto before = checked();
  ASSERT_TRUE(before);
  EXPECT_TRUE(program_->type(*hint).ends_with(", pressed(0)"));
  EXPECT_TRUE(waitUntil([&] { return checked() != before; }, 3s)) << "the check box stayed " << *before;
}

TEST_F(AppPressDesktop, ARowThatIgnoresActivationIsClicked) {
  ASSERT_NE(rows(), nullptr) << "the GTK list did not show";
  const auto window = windowOfName("Places");
  ASSERT_TRUE(window);
  const auto row = reportedNamed(rows_->pid(), "table cell", "Documents");
  ASSERT_TRUE(row) << "the row is not showing on the bus";
  const std::vector<Shown> hints = labelsWithFront(*window);
  const Shown* hint = labelOver(hints, *row, "list-item");
  ASSERT_NE(hint, nullptr) << "no label over the row";

  EXPECT_TRUE(program_->type(*hint).ends_with(", clicked"));
  std::vector<std::string> before;
  EXPECT_TRUE(lineFrom(*rows_, "opened Documents", &before)) << "the row did not open";
  EXPECT_EQ(std::count(before.begin(), before.end(), "activated Documents"), 0);
}

TEST_F(AppPressDesktop, PressingInTheSecondWindowRaisesItAndKeepsItInFront) {
  ASSERT_NE(qt(), nullptr) << "the Qt program did not show its windows";
  const auto first = windowOfName("Qt first");
  const auto second = windowOfName("Qt second");
  ASSERT_TRUE(first && second);
  const unsigned long firstId = std::stoul(*first);
  const unsigned long secondId = std::stoul(*second);
  const auto button = reportedNamed(qt_->pid(), "push button", "Second");
  ASSERT_TRUE(button);

  // The first window in front, over part of the second; the second's button
  // is still in sight.
  const std::vector<Shown> hints = labelsWithFront(*first);
  ASSERT_EQ(upperOf(firstId, secondId), firstId);
  const Shown* hint = labelOver(hints, *button, "push-button");
  ASSERT_NE(hint, nullptr) << "no label over the second window's button";

  // Pressed through its action, not clicked: no click raises the window
  // behind the program's back.
  EXPECT_TRUE(program_->type(*hint).ends_with(", pressed(0)"));
  EXPECT_TRUE(lineFrom(*qt_, "clicked Second"));
  EXPECT_TRUE(
      waitUntil([&] { return activeWindow() == secondId && upperOf(firstId, secondId) == secondId; }, 2s))
      << "the second window did not come to the front";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(activeWindow(), secondId) << "the second window did not stay in front";
  EXPECT_EQ(upperOf(firstId, secondId), secondId);
}

}  // namespace
}  // namespace glintkey
