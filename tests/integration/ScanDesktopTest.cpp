// A whole scan against real applications on the headless desktop
// (scripts/headless-desktop.sh): gtk3-widget-factory, partly covered by a
// window of another process, and an application that never answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/scan/AppProbe.h"
#include "app/scan/Desktop.h"
#include "app/scan/Lanes.h"
#include "app/scan/ScanCommand.h"
#include "app/scan/Scanner.h"
#include "app/shell/Application.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/x11/X11Desktop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopScan.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::Diagnostics;
using testsupport::display;
using testsupport::insideHeadlessDesktop;
using testsupport::listedWindowOf;
using testsupport::scanOnce;
using testsupport::spawn;
using testsupport::waitUntil;

// extentsOf reads the reply by index, so the order matters: position must stay at 1 and size at 2.
const std::array<std::string_view, 4> factNames = {"AXRole", "AXPosition", "AXSize", "AXEnabled"};

// Asks for all four facts in one call and joins position and size into a rectangle. Gives nothing
// when the call fails, the reply does not hold four values, or either value has another type.
std::optional<GlobalRect> extentsOf(Accessibility& ax, const AXElement& element) {
  auto values = ax.copyMultipleAttributeValues(element, factNames);
  if (!values || values->size() != 4) return std::nullopt;
  const auto position = (*values)[1].point();
  const auto size = (*values)[2].size();
  if (!position || !size) return std::nullopt;
  return GlobalRect{position->x, position->y, size->width, size->height};
}

/// The accessible window of `pid` once it has a readable frame.
std::optional<AXElement> windowOf(Accessibility& ax, PID pid) {
  const AXElement app = ax.applicationElement(pid);
  if (app.isNull()) return std::nullopt;
  auto windows = ax.copyAttributeValue(app, "AXWindows");
  if (!windows || !windows->elements() || windows->elements()->empty()) return std::nullopt;
  // Only the first window the application lists is considered.
  const AXElement window = windows->elements()->front();
  // A window that is listed but does not yet answer for its frame counts as absent, which lets
  // callers poll this function while an application starts.
  if (!extentsOf(ax, window)) return std::nullopt;
  return window;
}

// The desktop, the widget factory, the covering window and the lanes are built once and shared by
// all tests of the suite. Setup runs from the X connection through the accessibility layer to the
// two windows and then the lanes, each step using the ones before it. An early return leaves a
// null pointer or empty bounds behind, which SetUp turns into a failure.
class ScanDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!insideHeadlessDesktop()) return;
    auto opened = X11Desktop::open();
    if (!opened) return;
    // Ownership passes to the static pointer; TearDownTestSuite deletes it.
    desktop_ = opened->release();
    // These callbacks look up desktop_ when they are called, so it has to outlive every
    // accessibility object built on windowSystem_.
    windowSystem_.clientWindows = [](PID pid) { return desktop_->clientWindows(pid); };
    windowSystem_.activePID = [] { return desktop_->runningApps().frontmost; };
    ax_ = new AtspiAccessibility(windowSystem_);

    factory_ = new Child(spawn({"gtk3-widget-factory"}, display(), -1, Diagnostics::discarded));
    // The first requests to a starting application may time out while it
    // builds its widgets.
    waitUntil([] { return windowOf(*ax_, factory_->processID()).has_value(); }, 20s);
    // The accessibility bus and the window system learn of the window separately, so each is
    // waited for. The wait's own result is dropped because the lookup below decides.
    waitUntil([] { return listedWindowOf(*desktop_, factory_->processID()).has_value(); }, 5s);
    const auto listed = listedWindowOf(*desktop_, factory_->processID());
    if (!listed) return;
    factoryWindow_ = *listed;

    // Another process's window over the right third of the factory's window.
    const GlobalRect& f = factoryWindow_.bounds;
    // For a factory window at x 100 and 900 wide, the cover starts at 100 + 600 = 700 and is 1000
    // - 700 + 40 = 340 wide, so it reaches 40 pixels past the right edge. It is also 40 pixels
    // taller than the factory's window.
    const int x = static_cast<int>(f.x + f.width * 2 / 3);
    const std::string geometry = std::to_string(x) + "," + std::to_string(static_cast<int>(f.y) - 10) + "," +
                                 std::to_string(static_cast<int>(f.maxX()) - x + 40) + "," +
                                 std::to_string(static_cast<int>(f.height) + 40);
    cover_ = new Child(spawn({GLINTKEY_X11_TEST_WINDOW, "--geometry", geometry}, display()));
    // The first line the covering window prints is its X id, which xdotool needs below.
    const std::string coverID = cover_->readLine();
    waitUntil([] { return listedWindowOf(*desktop_, cover_->processID()).has_value(); }, 5s);
    // The window manager places new windows itself; put it where it belongs.
    Child move =
        spawn({"xdotool", "windowmove", coverID, std::to_string(x), std::to_string(static_cast<int>(f.y))},
              display());
    // The move takes effect some time after the request, so the listed position is polled. Up to
    // 20 pixels short is accepted: for a target of 700, any x from 680 on will do.
    waitUntil(
        [&] {
          const auto moved = listedWindowOf(*desktop_, cover_->processID());
          return moved && moved->bounds.x >= x - 20;
        },
        5s);
    // Keeps the place the window really got, not the one requested, since the tests judge
    // candidates against it.
    if (auto coverInfo = listedWindowOf(*desktop_, cover_->processID())) coverBounds_ = coverInfo->bounds;

    // Each call of the maker builds a separate accessibility object; none of them is ax_.
    lanes_ = new Lanes([] { return std::make_unique<AtspiAccessibility>(windowSystem_); }, mainThread_);
  }

  // Deletes in reverse order of creation: the lanes and ax_ can reach desktop_ through
  // windowSystem_, so it goes last. After a setup that stopped early, the remaining pointers are
  // null and deleting them does nothing.
  static void TearDownTestSuite() {
    delete lanes_;
    delete cover_;
    delete factory_;
    delete ax_;
    delete desktop_;
  }

  // A failed assertion here keeps the test body from running, so the tests may use the shared
  // pointers and bounds without checking them again.
  void SetUp() override {
    ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
    ASSERT_TRUE(desktop_) << "no X display";
    ASSERT_FALSE(factoryWindow_.bounds.isEmpty()) << "gtk3-widget-factory did not show its window";
    ASSERT_FALSE(coverBounds_.isEmpty()) << "the covering window did not show";
  }

  static inline X11Desktop* desktop_ = nullptr;
  static inline AXWindowSystem windowSystem_;
  static inline AtspiAccessibility* ax_ = nullptr;
  static inline Child* factory_ = nullptr;
  static inline Child* cover_ = nullptr;
  static inline WindowInfo factoryWindow_;
  static inline GlobalRect coverBounds_;
  // lanes_ is built on this executor, and tests that scan with lanes_ pass the same one to
  // scanOnce.
  static inline ManualExecutor mainThread_;
  static inline Lanes* lanes_ = nullptr;
};

TEST_F(ScanDesktop, FindsTheVisibleControlsOfTheShowingPageWithTheirExtents) {
  const ScanReport report = scanOnce(*desktop_, *lanes_, mainThread_);
  const PID factory = factory_->processID();

  // What the toolkit itself says is showing, by role.
  const auto window = windowOf(*ax_, factory);
  ASSERT_TRUE(window);
  AXSearchPredicate showing{.searchKeys = RoleTable::webSearchKeys()};
  auto shown = ax_->copyParameterizedAttributeValue(*window, "AXUIElementsForSearchPredicate", showing);
  ASSERT_TRUE(shown && shown->elements());
  // Paths identify elements here because the candidates come from the lanes' own accessibility
  // objects, while this query went through ax_.
  const std::set<std::string> showingPaths = [&] {
    std::set<std::string> paths;
    for (const AXElement& e : *shown->elements()) paths.insert(e.path);
    return paths;
  }();

  std::set<std::string> roles;
  for (const Candidate<ElementRef>& c : report.candidates) {
    // The report covers the whole desktop, so candidates of other processes are skipped.
    if (c.pid != factory) continue;
    // A candidate carries only its probe and a slot index; the element and its role are looked up
    // there.
    const AppProbe::Slot& slot = c.target.probe->slots()[static_cast<std::size_t>(c.target.slot)];
    SCOPED_TRACE(slot.element.path + " " + slot.role);
    roles.insert(slot.role);
    EXPECT_EQ(c.surface, Surface::window(factoryWindow_.id));
    // Only the hit point has to be clear of the cover. A control that is partly covered may still
    // be found.
    EXPECT_FALSE(coverBounds_.contains(c.hitPoint())) << "found under the covering window";
    // The toolkit's own query knows the controls, not rows or text areas.
    if (slot.role != "AXRow" && slot.role != "AXTextArea") {
      EXPECT_TRUE(showingPaths.contains(slot.element.path)) << "not on the showing page";
    }
    const auto extents = extentsOf(*ax_, slot.element);
    ASSERT_TRUE(extents);
    // Elements clipped by a scrolled view or the screen keep only their
    // visible part; all others keep their extents exactly.
    if (factoryWindow_.bounds.contains(*extents) && !coverBounds_.intersects(*extents)) {
      // With the window spanning x 100 to 1000 and the cover starting at 700, a button from 150 to
      // 230 must match exactly, while one from 650 to 750 need only have its frame inside its
      // extents.
      EXPECT_EQ(c.frame, *extents);
    } else {
      EXPECT_TRUE(extents->contains(c.frame));
    }
  }
  // Without this check, a scan that found nothing in the factory would pass the loop above.
  for (const char* role : {"AXButton", "AXCheckBox", "AXTextField", "AXRadioButton"})
    EXPECT_TRUE(roles.contains(role)) << role;

  const auto app = std::find_if(report.stats.apps.begin(), report.stats.apps.end(),
                                [&](const AppScanStats& a) { return a.pid == factory; });
  ASSERT_NE(app, report.stats.apps.end());
  // No stop reason means the application's scan was not cut short.
  EXPECT_EQ(app->stop, std::nullopt);
  EXPECT_EQ(app->roots, std::vector<std::string>{"window:" + std::to_string(factoryWindow_.id.raw())});
}

TEST_F(ScanDesktop, TheToolkitsObjectCacheGivesTheSameCandidatesAsCallsPerElement) {
  // Lanes that read every fact with its own call, and lanes that read roles,
  // states and children from the application's object cache.
  ManualExecutor mainThread;
  Lanes perElement(
      [] {
        auto ax = std::make_unique<AtspiAccessibility>(windowSystem_);
        ax->useObjectCaches(false);
        return ax;
      },
      mainThread);
  // Guards the list below, which the maker extends and served() reads. Both are declared before
  // the lanes whose maker refers to them, so they outlive it.
  std::mutex made;
  std::vector<AtspiAccessibility*> cached;
  Lanes fromCache(
      [&] {
        auto ax = std::make_unique<AtspiAccessibility>(windowSystem_);
        std::lock_guard lock(made);
        // Only a borrowed pointer: the object itself goes to the lanes, so served() may be called
        // only while fromCache exists.
        cached.push_back(ax.get());
        return ax;
      },
      mainThread);
  auto served = [&] {
    std::lock_guard lock(made);
    std::size_t reads = 0;
    for (const AtspiAccessibility* ax : cached) reads += ax->objectCacheReads();
    return reads;
  };

  const PID factory = factory_->processID();
  using Found = std::tuple<std::string, std::string, GlobalRect>;
  auto found = [&](const ScanReport& report) {
    std::vector<Found> all;
    for (const Candidate<ElementRef>& c : report.candidates) {
      if (c.pid != factory) continue;
      const AppProbe::Slot& slot = c.target.probe->slots()[static_cast<std::size_t>(c.target.slot)];
      all.emplace_back(slot.element.path, slot.role, c.frame);
    }
    // Sorting by path, then role, makes the comparison independent of the order in which each scan
    // found its candidates.
    std::sort(all.begin(), all.end(), [](const Found& a, const Found& b) {
      return std::get<0>(a) < std::get<0>(b) ||
             (std::get<0>(a) == std::get<0>(b) && std::get<1>(a) < std::get<1>(b));
    });
    return all;
  };
  // A toolkit may set its cache up only once a client first calls, so the
  // first scans may still read everything live.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The counters only add up over the rounds, so the last round compares against its own
    // starting value: from 40 reads, at least 41 must follow.
    const std::size_t before = served();
    const auto live = found(scanOnce(*desktop_, perElement, mainThread));
    const auto cachedScan = found(scanOnce(*desktop_, fromCache, mainThread));
    // Two empty results would also be equal, so the live scan has to find something.
    EXPECT_FALSE(live.empty());
    EXPECT_EQ(cachedScan, live);
    if (round == 2) {
      EXPECT_GT(served(), before) << "the object cache served nothing";
    }
  }
}

TEST_F(ScanDesktop, TheScanCommandPrintsOneJsonObject) {
  std::ostringstream out, err;
  ASSERT_EQ(runScanCommand(out, err), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  // Parsing throws on anything after the first JSON value, so stray output fails the test too.
  const auto json = nlohmann::json::parse(out.str());
  ASSERT_TRUE(json.at("candidates").is_array());
  ASSERT_FALSE(json.at("candidates").empty());
  const auto& first = json.at("candidates").front();
  for (const char* key : {"pid", "surface", "role", "frame"}) EXPECT_TRUE(first.contains(key)) << key;
  EXPECT_EQ(first.at("surface"), "window");
  EXPECT_EQ(json.at("stats").at("candidates"), json.at("candidates").size());
  EXPECT_FALSE(json.at("stats").at("apps").empty());
}

TEST_F(ScanDesktop, WithoutTheAccessibilityBusTheCommandFailsWithAMessage) {
  const std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/glintkey-test-bus", 1);
  std::ostringstream out, err;
  const int status = runScanCommand(out, err);
  // The command runs inside this process, so the address must be put back before later tests use
  // it.
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.str(), "");
  // Only the beginning is compared; the detail after the last colon is left open.
  EXPECT_TRUE(err.str().starts_with("glintkey: cannot scan: the accessibility bus is not reachable: "))
      << err.str();
}

TEST_F(ScanDesktop, AnApplicationThatNeverAnswersCostsOneTimeoutAndNobodyElseLosesLabels) {
  Child stuck = spawn({"/usr/bin/python3", GLINTKEY_SOURCE_DIR "/tests/integration/never_answers.py"},
                      display(), -1, Diagnostics::discarded);
  ASSERT_EQ(stuck.readLine(20s), "ready");
  // The window must be listed before the scan starts, or the scan could miss the application and
  // prove nothing.
  ASSERT_TRUE(waitUntil([&] { return listedWindowOf(*desktop_, stuck.processID()).has_value(); }, 5s));

  const ScanReport report = scanOnce(*desktop_, *lanes_, mainThread_);
  // The time limit below is built from these settings: with a budget of 300 ms and a timeout of
  // 200 ms, the scan would have to end within 750 ms.
  const HintConfig& config = HintConfig::standard();
  const auto stuckStats = std::find_if(report.stats.apps.begin(), report.stats.apps.end(),
                                       [&](const AppScanStats& a) { return a.pid == stuck.processID(); });
  ASSERT_NE(stuckStats, report.stats.apps.end());
  EXPECT_EQ(stuckStats->stop, StopReason::unresponsive);
  // One unanswered request at most, not one per root or element; the slack
  // is for a loaded machine, far below a second timeout per element.
  EXPECT_LT(report.stats.duration, config.scanBudget + config.axMessagingTimeout + 250ms);
  // The same report must still hold the factory's candidates, although its neighbour never
  // answered.
  EXPECT_TRUE(std::any_of(report.candidates.begin(), report.candidates.end(),
                          [&](const auto& c) { return c.pid == factory_->processID(); }));
}

}  // namespace
}  // namespace glintkey
