// Big windows of our own on the headless desktop (scripts/headless-desktop.sh):
// a GTK 3 grid of thousands of buttons in a scrolled window and a GTK 3 tree
// view of thousands of rows. What is on screen is labelled, what is scrolled
// away is not, and a typed label presses the element it stands on.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopSession.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::DesktopSession;
using testsupport::display;
using testsupport::waitUntil;

struct BigWindow {
  std::unique_ptr<Child> process;
  GlobalRect shown;
  int visible = 0;
};

/// Starts gtk_big_window.py with `kind` and `count`; its place and how many
/// of its buttons or rows are on screen, as the window itself counts them.
std::optional<BigWindow> start(const char* kind, int count) {
  BigWindow window;
  window.process = std::make_unique<Child>(
      testsupport::spawn({"/usr/bin/python3", GLINTKEY_SOURCE_DIR "/tests/integration/gtk_big_window.py",
                          kind, std::to_string(count), "40", "40"},
                         display()));
  // A tree view selects its first row as it shows, and says so first.
  std::string shown;
  for (int lines = 0; lines < 5 && !shown.starts_with("shown "); ++lines)
    shown = window.process->readLine(30s);
  const std::string visible = window.process->readLine(5s);
  double x = 0, y = 0, w = 0, h = 0;
  if (std::sscanf(shown.c_str(), "shown %lf %lf %lf %lf", &x, &y, &w, &h) != 4) return std::nullopt;
  if (std::sscanf(visible.c_str(), "visible %d", &window.visible) != 1) return std::nullopt;
  window.shown = GlobalRect{x, y, w, h};
  return window;
}

/// Scans until the application of `pid` has at least `fewest` candidates
/// (a scan on a loaded machine, the sanitizer build's above all, may be cut
/// at its deadline with only part of a big window read); the last scan when
/// none does in time.
std::optional<ScanReport> scanUntilFound(DesktopSession& session, PID pid, std::size_t fewest) {
  std::optional<ScanReport> report;
  waitUntil(
      [&] {
        report = session.scan();
        return DesktopSession::candidatesOf(*report, pid).size() >= std::max<std::size_t>(fewest, 1);
      },
      15s);
  return report;
}

class BigWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = DesktopSession::open().release(); }
  static void TearDownTestSuite() { delete session_; }
  void SetUp() override { ASSERT_NE(session_, nullptr) << "run inside scripts/headless-desktop.sh"; }

  /// The candidates of `window` by the names the bus gives them; each lies
  /// inside the window and is shown.
  static std::vector<std::pair<std::string, Candidate<ElementRef>>> named(const ScanReport& report,
                                                                          const BigWindow& window) {
    std::vector<std::pair<std::string, Candidate<ElementRef>>> out;
    for (const auto& c : DesktopSession::candidatesOf(report, window.process->processID())) {
      const auto read = session_->read(DesktopSession::slotOf(c).element);
      EXPECT_TRUE(read);
      if (!read) continue;
      EXPECT_TRUE(read->states.has(AtspiState::showing)) << read->name;
      EXPECT_TRUE(window.shown.intersects(c.frame)) << read->name;
      out.emplace_back(read->name, c);
    }
    return out;
  }

  static inline DesktopSession* session_ = nullptr;
};

TEST_F(BigWindows, AGridOfThousandsOfButtonsIsLabelledWhereItIsOnScreen) {
  auto window = start("grid", 3000);
  ASSERT_TRUE(window) << "the grid did not start";
  const auto report =
      scanUntilFound(*session_, window->process->processID(), static_cast<std::size_t>(window->visible));
  ASSERT_TRUE(report);
  // The scrolled window may have a label of its own besides.
  std::vector<std::pair<std::string, Candidate<ElementRef>>> buttons;
  for (auto& entry : named(*report, *window)) {
    if (entry.first.starts_with('B') && DesktopSession::slotOf(entry.second).role == "AXButton")
      buttons.push_back(entry);
  }
  // Every button on screen (the window counts them), none scrolled away.
  EXPECT_EQ(static_cast<int>(buttons.size()), window->visible);
  for (const auto& [name, c] : buttons) {
    // Ten a row, the first rows on screen.
    EXPECT_LT(std::stoi(name.substr(1)), window->visible + 10) << name;
  }
  ASSERT_FALSE(buttons.empty());
  const auto& [name, chosen] = buttons[buttons.size() / 2];
  ASSERT_TRUE(session_->typeLabelOf(*report, chosen));
  EXPECT_EQ(window->process->readLine(5s), "pressed " + name);
}

TEST_F(BigWindows, ATreeViewOfThousandsOfRowsIsLabelledOncePerRowOnScreen) {
  auto window = start("tree", 5000);
  ASSERT_TRUE(window) << "the tree view did not start";
  const auto report =
      scanUntilFound(*session_, window->process->processID(), static_cast<std::size_t>(window->visible - 1));
  ASSERT_TRUE(report);
  std::vector<std::pair<std::string, Candidate<ElementRef>>> rows;
  for (auto& entry : named(*report, *window)) {
    if (entry.first.rfind("Row ", 0) == 0 || entry.first.rfind("Value ", 0) == 0) rows.push_back(entry);
  }
  // One label a row on screen (a row cut by the bottom edge may count or
  // not), and only rows from the top of the list.
  EXPECT_GE(static_cast<int>(rows.size()), window->visible - 1);
  EXPECT_LE(static_cast<int>(rows.size()), window->visible);
  for (const auto& [name, c] : rows) {
    const int index = std::stoi(name.substr(name.find(' ') + 1)) / (name[0] == 'V' ? 7 : 1);
    EXPECT_LT(index, window->visible + 1) << name;
  }
  ASSERT_GE(rows.size(), 4u);
  const auto& [name, chosen] = rows[3];
  ASSERT_TRUE(session_->typeLabelOf(*report, chosen));
  const int index = std::stoi(name.substr(name.find(' ') + 1)) / (name[0] == 'V' ? 7 : 1);
  EXPECT_EQ(window->process->readLine(5s), "opened Row " + std::to_string(index));
}

}  // namespace
}  // namespace glintkey
