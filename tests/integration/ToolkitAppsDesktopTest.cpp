// Real GTK applications on the headless desktop (scripts/headless-desktop.sh):
// a GTK 3 notebook of our own, whose pages AT-SPI nests under their tabs, and
// gnome-calculator, a GTK 4 application, whose extents are relative to its
// window. Each is scanned as the chord scans it and pressed by its typed
// label; what the scan found is checked against what the bus itself says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopSession.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::DesktopSession;
using testsupport::display;
using testsupport::waitUntil;

/// Scans until the application of `pid` has candidates (a starting
/// application may not answer the first scans).
std::optional<ScanReport> scanUntilFound(DesktopSession& session, PID pid) {
  std::optional<ScanReport> report;
  waitUntil(
      [&] {
        report = session.scan();
        return !DesktopSession::candidatesOf(*report, pid).empty();
      },
      15s);
  return report;
}

class Gtk3Notebook : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = DesktopSession::open().release();
    if (!session_) return;
    window_ = new Child(testsupport::spawn(
        {"/usr/bin/python3", GLINTKEY_SOURCE_DIR "/tests/integration/gtk3_notebook.py"}, display()));
    ready_ = window_->readLine(20s) == "ready";
  }
  static void TearDownTestSuite() {
    delete window_;
    delete session_;
  }
  void SetUp() override {
    ASSERT_NE(session_, nullptr) << "run inside scripts/headless-desktop.sh";
    ASSERT_TRUE(ready_) << "the notebook window did not start";
  }

  /// The candidates of the window with their names, as the bus reports them.
  static std::map<std::string, Candidate<ElementRef>> named(const ScanReport& report) {
    std::map<std::string, Candidate<ElementRef>> byName;
    for (const auto& c : DesktopSession::candidatesOf(report, window_->processID())) {
      const auto read = session_->read(DesktopSession::slotOf(c).element);
      EXPECT_TRUE(read);
      if (!read) continue;
      // Everything labelled is shown, and lies where the bus says it is.
      EXPECT_TRUE(read->states.has(AtspiState::showing)) << read->name;
      EXPECT_EQ(read->extents, c.frame) << read->name;
      byName.insert_or_assign(read->name.empty() ? DesktopSession::slotOf(c).role : read->name, c);
    }
    return byName;
  }

  static std::set<std::string> names(const std::map<std::string, Candidate<ElementRef>>& byName) {
    std::set<std::string> out;
    for (const auto& [name, c] : byName) out.insert(name);
    return out;
  }

  static inline DesktopSession* session_ = nullptr;
  static inline Child* window_ = nullptr;
  static inline bool ready_ = false;
};

TEST_F(Gtk3Notebook, TheShownPageIsLabelledAndATypedLabelPressesItsButtonsAndTabs) {
  const auto first = scanUntilFound(*session_, window_->processID());
  ASSERT_TRUE(first);
  auto byName = named(*first);
  // The tabs keep their labels, the shown page's controls get theirs, and
  // nothing of the pages behind is read.
  const std::set<std::string> firstPage = {
      "Page 1",          "Page 2",    "Page 3", "Button 1 of page 1", "Button 2 of page 1",
      "Check of page 1", "AXTextArea"};
  EXPECT_EQ(names(byName), firstPage);

  ASSERT_TRUE(byName.contains("Button 2 of page 1"));
  const auto pressed = session_->typeLabelOf(*first, byName.at("Button 2 of page 1"));
  ASSERT_TRUE(pressed);
  EXPECT_EQ(window_->readLine(5s), "clicked Button 2 of page 1");

  // A tab pressed by its label shows its page, whose controls the next scan
  // labels in place of the first page's.
  ASSERT_TRUE(byName.contains("Page 3"));
  ASSERT_TRUE(session_->typeLabelOf(*first, byName.at("Page 3")));
  EXPECT_EQ(window_->readLine(5s), "page 3");
  const ScanReport second = session_->scan();
  byName = named(second);
  EXPECT_EQ(names(byName), (std::set<std::string>{"Page 1", "Page 2", "Page 3", "Button 1 of page 3",
                                                  "Button 2 of page 3", "Check of page 3", "AXTextArea"}));
}

class Gtk4Calculator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = DesktopSession::open().release();
    if (!session_) return;
    // GTK 4's GL renderer, in software on Xvfb, keeps the application too
    // busy to register with the bus; the cairo renderer draws at once.
    ::setenv("GSK_RENDERER", "cairo", 1);
    calculator_ = new Child(
        testsupport::spawn({"gnome-calculator"}, display(), -1, testsupport::Diagnostics::discarded));
    ::unsetenv("GSK_RENDERER");
    session_->waitForSteadyWindow(calculator_->processID(), 20s);
  }
  static void TearDownTestSuite() {
    delete calculator_;
    delete session_;
  }
  void SetUp() override {
    ASSERT_NE(session_, nullptr) << "run inside scripts/headless-desktop.sh";
    ASSERT_TRUE(session_->windowOf(calculator_->processID())) << "gnome-calculator showed no window";
  }

  static inline DesktopSession* session_ = nullptr;
  static inline Child* calculator_ = nullptr;
};

TEST_F(Gtk4Calculator, ItsWindowGetsLabelsWhereItsButtonsAreAndATypedLabelPressesOne) {
  const PID pid = calculator_->processID();
  const auto report = scanUntilFound(*session_, pid);
  ASSERT_TRUE(report);
  const auto found = DesktopSession::candidatesOf(*report, pid);
  ASSERT_GE(found.size(), 20u) << "the keypad is not labelled";

  // Where the window's content lies, worked out here from the client window
  // and the accessible window's size: the same margin on every side.
  const AXElement window = *DesktopSession::slotOf(found.front()).window;
  const auto windowRead = session_->read(window);
  ASSERT_TRUE(windowRead && windowRead->extents);
  const auto clients = session_->desktop().clientWindows(pid);
  ASSERT_EQ(clients.size(), 1u);
  const GlobalRect client = clients.front().frame;
  const double margin = (client.width - windowRead->extents->width) / 2;
  EXPECT_EQ(client.height - windowRead->extents->height, 2 * margin);
  const GlobalPoint origin{client.x + margin, client.y + margin};

  std::optional<Candidate<ElementRef>> seven;
  std::vector<AXElement> texts;
  for (const auto& c : found) {
    const AppProbe::Slot& slot = DesktopSession::slotOf(c);
    const auto read = session_->read(slot.element);
    ASSERT_TRUE(read && read->extents);
    SCOPED_TRACE(read->name + " " + slot.role);
    EXPECT_EQ(c.surface, Surface::window(clients.front().id));
    // GTK 4 sets neither SHOWING nor ENABLED below its windows: SENSITIVE
    // says it takes input.
    EXPECT_TRUE(read->states.has(AtspiState::sensitive));
    const GlobalRect expected(origin.x + read->extents->x, origin.y + read->extents->y, read->extents->width,
                              read->extents->height);
    EXPECT_EQ(c.frame, expected.intersection(client));
    if ((read->name == "7" || read->name.starts_with("7 ")) && slot.role == "AXButton") seven = c;
    if (slot.role == "AXTextArea" || slot.role == "AXTextField") texts.push_back(slot.element);
  }

  ASSERT_TRUE(seven) << "no label on the 7 key";
  ASSERT_TRUE(session_->typeLabelOf(*report, *seven));
  EXPECT_TRUE(waitUntil(
      [&] {
        return std::ranges::any_of(texts, [&](const AXElement& t) {
          const auto text = session_->text(t);
          return text && text->find('7') != std::string::npos;
        });
      },
      5s))
      << "the display does not show the 7";
}

}  // namespace
}  // namespace glintkey
