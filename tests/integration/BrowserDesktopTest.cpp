// Real browsers on the headless desktop (scripts/headless-desktop.sh), each
// started once, fresh, on a local page of ours with links, a button, a form
// and elements that are on the page but not shown. The first scan is the
// user's first chord: it must show the page's labels, label nothing that is
// not shown, and a typed label must press the page's button.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopSession.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::DesktopSession;
using testsupport::display;
using testsupport::waitUntil;

constexpr const char* page = "file://" GLINTKEY_SOURCE_DIR "/tests/integration/pages/form.html";
/// The page's title, which the browser's window shows once the page is in.
constexpr std::string_view pageTitle = "Glintkey Test Page";

std::filesystem::path freshFolder(const std::string& name) {
  auto folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

/// Starts a browser and waits until its window shows the page's title and
/// the browser is on the accessibility registry, without asking it anything:
/// the scan that follows is the first contact, as the user's first chord on
/// the page would be.
class Browser : public ::testing::Test {
 protected:
  static void start(std::vector<std::string> argv) {
    session_ = DesktopSession::open().release();
    if (!session_) return;
    browser_ = new Child(testsupport::spawn(argv, display(), -1, testsupport::Diagnostics::discarded));
    ready_ = waitUntil(
        [] {
          const auto window = session_->windowOf(browser_->processID());
          return window && window->bounds.width > 300 && showsThePage() &&
                 session_->isRegistered(browser_->processID());
        },
        30s);
  }
  static bool showsThePage() {
    for (const ClientWindow& w : session_->desktop().clientWindows(browser_->processID()))
      if (w.name.starts_with(pageTitle)) return true;
    return false;
  }
  static void stop() {
    delete browser_;
    delete session_;
    browser_ = nullptr;
    session_ = nullptr;
    std::filesystem::remove_all(profile_);
  }
  void SetUp() override {
    ASSERT_NE(session_, nullptr) << "run inside scripts/headless-desktop.sh";
    ASSERT_TRUE(ready_) << "the browser did not show its window or did not register";
  }

  /// Checks every label of the browser against the bus: each is shown, none
  /// is one of the page's hidden elements; the page's own controls are
  /// labelled. Returns the "Press me" button's candidate.
  static std::optional<Candidate<ElementRef>> checkLabels(const ScanReport& report) {
    const auto found = DesktopSession::candidatesOf(report, browser_->processID());
    std::set<std::string> web;
    std::optional<Candidate<ElementRef>> pressMe;
    for (const auto& c : found) {
      const AppProbe::Slot& slot = DesktopSession::slotOf(c);
      const auto read = session_->read(slot.element);
      // The browser may drop an object between reads, or take it off the
      // screen (a stop button swapped for reload once the page has loaded).
      if (!read || (read->extents && (read->extents->width < 0 || read->extents->height < 0))) continue;
      SCOPED_TRACE(read->name + " " + slot.role);
      EXPECT_TRUE(read->states.has(AtspiState::showing)) << "labelled but not shown";
      EXPECT_FALSE(read->name.starts_with("Hidden")) << "an element the page hides is labelled";
      EXPECT_NE(slot.role, "AXMenuBarItem") << "the hidden menu bar is labelled";
      if (read->extents) {
        EXPECT_TRUE(read->extents->contains(c.frame))
            << read->extents->x << "," << read->extents->y << " " << read->extents->width << "x"
            << read->extents->height << " vs " << c.frame.x << "," << c.frame.y << " " << c.frame.width << "x"
            << c.frame.height;
      }
      if (slot.content == ElementContent::web) web.insert(read->name);
      if (read->name == "Press me") pressMe = c;
    }
    for (const char* name : {"First link", "Second link", "Press me", "Send"})
      EXPECT_TRUE(web.contains(name)) << name << " is not labelled";
    // The text field, the check box and the list box.
    EXPECT_GE(web.size(), 7u);
    return pressMe;
  }

  /// The user's first chord: a scan, and what it cost the browser.
  static ScanReport firstScan() {
    ScanReport report = session_->scan();
    for (const AppScanStats& app : report.stats.apps) {
      if (app.pid == browser_->processID())
        std::cout << "first scan: " << app.candidates << " labels, walked again " << app.webContentRewalks
                  << " times while the page was published, "
                  << std::chrono::duration<double, std::milli>(app.duration).count() << " ms\n";
    }
    return report;
  }

  static void pressAndSeeTheTitleChange(const ScanReport& report, const Candidate<ElementRef>& button) {
    ASSERT_TRUE(session_->typeLabelOf(report, button));
    EXPECT_TRUE(waitUntil(
        [] {
          for (const ClientWindow& w : session_->desktop().clientWindows(browser_->processID()))
            if (w.name.starts_with("Pressed")) return true;
          return false;
        },
        5s))
        << "the page did not see the press";
  }

  static inline DesktopSession* session_ = nullptr;
  static inline Child* browser_ = nullptr;
  static inline bool ready_ = false;
  static inline std::filesystem::path profile_;
};

class Chromium : public Browser {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    profile_ = freshFolder("glintkey-chromium");
    // Root needs --no-sandbox; the rest keeps a fresh profile quiet and
    // off the network.
    start({"chromium", "--no-sandbox", "--user-data-dir=" + profile_.string(), "--no-first-run",
           "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
           "--disable-sync", "--disable-gpu", "--password-store=basic", "--window-position=0,0",
           "--window-size=1100,900", page});
  }
  static void TearDownTestSuite() { stop(); }
};

TEST_F(Chromium, TheFirstChordShowsThePageLabelsAndATypedLabelPressesTheButton) {
  // Chromium builds its page's tree only once asked, after the scan has
  // started: the scan waits for it.
  const ScanReport first = firstScan();
  const auto pressMe = checkLabels(first);
  ASSERT_TRUE(pressMe);
  pressAndSeeTheTitleChange(first, *pressMe);
}

class Firefox : public Browser {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    profile_ = freshFolder("glintkey-firefox");
    // No first-run pages in other tabs, no updates, no reports.
    std::ofstream(profile_ / "user.js") << R"(user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.policy.firstRunURL", "");
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("browser.shell.checkDefaultBrowser", false);
)";
    ::setenv("MOZ_CRASHREPORTER_DISABLE", "1", 1);
    start({"firefox-esr", "--no-remote", "--new-instance", "--profile", profile_.string(), "--width", "1100",
           "--height", "900", page});
  }
  static void TearDownTestSuite() { stop(); }
};

/// A Firefox that was open before the program started: the program's
/// warm-up makes first contact, ahead of the chord.
class FirefoxOpenBefore : public Firefox {};

TEST_F(Firefox, TheFirstChordShowsThePageLabelsButNotTheHiddenMenuBar) {
  // Firefox answers its page's elements without frames until it is first
  // asked for one: the scan waits for them.
  const ScanReport first = firstScan();
  const auto pressMe = checkLabels(first);
  ASSERT_TRUE(pressMe);
  pressAndSeeTheTitleChange(first, *pressMe);
}

TEST_F(FirefoxOpenBefore, TheWarmUpHasThePageFramedBeforeTheChord) {
  ASSERT_TRUE(session_->warmUp(browser_->processID()));
  AtspiAccessibility ax(session_->windowSystem());
  const AXElement application = ax.applicationElement(browser_->processID());
  EXPECT_EQ(ax.pendingWebContent(application), WebContentPending::frames)
      << "the warm-up did not ask for the page's frames";
  // Past the time Firefox may take to publish them: the scan cannot wait.
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(ax.pendingWebContent(application), WebContentPending::nothing);
  // What counts is that the page's elements answer with frames at once, not
  // the time a slow (sanitizer) build takes to read them all.
  HintConfig config = HintConfig::standard();
  config.scanBudget = 3s;
  const ScanReport first = session_->scan(config);
  for (const AppScanStats& app : first.stats.apps) {
    if (app.pid == browser_->processID()) {
      EXPECT_EQ(app.webContentRewalks, 0);
    }
  }
  EXPECT_TRUE(checkLabels(first));
}

}  // namespace
}  // namespace glintkey
