// First contact made ahead of the chord, on the headless desktop
// (scripts/headless-desktop.sh): an application started after the program
// is learned from the registry's announcement and prepared on its lane,
// so the first scan finds its socket running; its exit is learned too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "app/scan/Desktop.h"
#include "app/scan/Lanes.h"
#include "app/scan/Scanner.h"
#include "app/scan/WarmUps.h"
#include "platform/MainLoop.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiRegistryWatch.h"
#include "platform/x11/X11Desktop.h"
#include "tests/support/ChildProcess.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::Diagnostics;
using testsupport::display;
using testsupport::insideHeadlessDesktop;
using testsupport::spawn;
using testsupport::waitUntil;

/// What the watch reported, in order.
struct Reported {
  std::vector<std::pair<AXElement, std::optional<PID>>> appeared;
  std::vector<std::pair<AXElement, std::optional<PID>>> gone;

  std::optional<AXElement> appearedAs(PID pid) const {
    for (const auto& [application, owner] : appeared) {
      if (owner == pid) return application;
    }
    return std::nullopt;
  }
  bool isGone(const AXElement& application) const {
    return std::any_of(gone.begin(), gone.end(), [&](const auto& g) { return g.first == application; });
  }
};

/// Runs `job` on `lane` and waits for what it returns.
template <typename Job>
auto onLane(Lane& lane, Job job) {
  std::promise<decltype(job(std::declval<Accessibility&>()))> answer;
  auto future = answer.get_future();
  lane.post([&](Accessibility& ax) { answer.set_value(job(ax)); });
  return future.get();
}

TEST(WarmUpDesktop, AnApplicationStartedLaterIsPreparedBeforeTheFirstScanAndForgottenWhenItQuits) {
  ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
  auto opened = X11Desktop::open();
  ASSERT_TRUE(opened) << "no X display";
  std::unique_ptr<X11Desktop> desktop = std::move(opened).value();
  AXWindowSystem windowSystem;
  windowSystem.clientWindows = [&](PID pid) { return desktop->clientWindows(pid); };

  ManualExecutor mainThread;
  Lanes lanes([&] { return std::make_unique<AtspiAccessibility>(windowSystem); }, mainThread);
  const PID self = desktop->selfPID();
  WarmUps warmUps(lanes, self);
  warmUps.connectLanes();
  PolledMainLoop loop;
  Reported reported;
  auto watch =
      AtspiRegistryWatch::start(loop, AtspiRegistryWatch::Events{
                                          .appeared =
                                              [&](const AXElement& application, std::optional<PID> pid) {
                                                reported.appeared.emplace_back(application, pid);
                                                warmUps.appeared(application, pid);
                                              },
                                          .gone =
                                              [&](const AXElement& application, std::optional<PID> pid) {
                                                reported.gone.emplace_back(application, pid);
                                                warmUps.gone(application, pid);
                                              },
                                      });
  ASSERT_TRUE(watch) << watch.error();
  auto pumpUntil = [&](const std::function<bool()>& done, std::chrono::milliseconds patience) {
    return waitUntil(
        [&] {
          loop.pump(10ms);
          return done();
        },
        patience);
  };

  Child factory = spawn({"gtk3-widget-factory"}, display(), -1, Diagnostics::discarded);
  const PID pid = factory.processID();
  ASSERT_TRUE(pumpUntil([&] { return reported.appearedAs(pid).has_value(); }, 20s))
      << "the registry did not announce the application";
  const AXElement application = *reported.appearedAs(pid);
  ASSERT_TRUE(pumpUntil(
      [&] {
        const WindowSnapshot snapshot = Desktop::windowSnapshot(*desktop);
        return std::any_of(snapshot.windows.begin(), snapshot.windows.end(),
                           [&](const WindowInfo& w) { return w.owner == pid; });
      },
      20s));

  Lane& lane = lanes.lane(lanes.heavyLaneOf(pid, self));
  // Queued behind the warm-up: its socket is set up by then.
  const auto warmed = onLane(
      lane, [&](Accessibility& ax) { return static_cast<AtspiAccessibility&>(ax).contactWith(application); });
  EXPECT_TRUE(warmed.socketRunning);
  EXPECT_GE(warmed.addressRequests, 1);

  // The scan reads the application on that very lane, over that socket, and
  // asks no address again.
  Scanner scanner(HintConfig::standard(), *desktop, lanes);
  const ScanReport report = scanWhileServing(scanner, Desktop::runningApps(*desktop, {}), mainThread);
  const auto* read = [&]() -> const AppScanStats* {
    for (const auto& app : report.stats.apps) {
      if (app.pid == pid) return &app;
    }
    return nullptr;
  }();
  ASSERT_NE(read, nullptr) << "the scan did not read the application";
  EXPECT_GT(read->candidates, 0);
  const auto scanned = onLane(
      lane, [&](Accessibility& ax) { return static_cast<AtspiAccessibility&>(ax).contactWith(application); });
  EXPECT_TRUE(scanned.socketRunning);
  EXPECT_EQ(scanned.addressRequests, warmed.addressRequests);

  factory.stop();
  ASSERT_TRUE(pumpUntil([&] { return reported.isGone(application); }, 10s))
      << "the application's exit was not noticed";
  const auto forgotten = onLane(
      lane, [&](Accessibility& ax) { return static_cast<AtspiAccessibility&>(ax).contactWith(application); });
  EXPECT_FALSE(forgotten.socketRunning);
  EXPECT_EQ(forgotten.addressRequests, 0);
}

TEST(WarmUpDesktop, ASocketThatRanOutOfTimeIsTriedAgainAFewTimesAndTheBusServesMeanwhile) {
  ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
  // Its socket takes connections and never answers on them: each set-up
  // runs out of time.
  Child hostile = spawn({GLINTKEY_HOSTILE_APP, "half-open", "--geometry", "1640,940,240,120"}, display(), -1,
                        Diagnostics::discarded);
  ASSERT_EQ(hostile.readLine(10s), "ready");
  AtspiAccessibility ax;
  AXElement application;
  ASSERT_TRUE(waitUntil(
      [&] {
        application = ax.applicationElement(hostile.processID());
        return !application.isNull();
      },
      5s));
  auto answers = [&] { return ax.copyAttributeValue(application, AXAttribute::role).hasValue(); };

  ax.prepareApplication(application);
  EXPECT_EQ(ax.contactWith(application).addressRequests, 1);
  EXPECT_FALSE(ax.contactWith(application).socketRunning);
  // A scan right after neither asks again nor waits: the bus answers.
  EXPECT_TRUE(answers());
  EXPECT_EQ(ax.contactWith(application).addressRequests, 1);
  // A second later, a read asks again, along with its own request.
  std::this_thread::sleep_for(1100ms);
  EXPECT_TRUE(answers());
  EXPECT_EQ(ax.contactWith(application).addressRequests, 2);

  // Warm-ups ask at once, until the socket has had its few tries.
  int asked = 0;
  for (int i = 0; i < 8; ++i) {
    ax.prepareApplication(application);
    const int now = ax.contactWith(application).addressRequests;
    if (i > 0 && now == asked) break;
    asked = now;
  }
  EXPECT_GT(asked, 2);
  ax.prepareApplication(application);
  EXPECT_EQ(ax.contactWith(application).addressRequests, asked) << "it is tried a few times, not forever";
  EXPECT_FALSE(ax.contactWith(application).socketRunning);
  EXPECT_TRUE(answers());
}

}  // namespace
}  // namespace glintkey
