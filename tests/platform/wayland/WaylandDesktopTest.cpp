// On a headless sway (scripts/headless-sway.sh): the layout tree of real
// windows, the overlay's layer surfaces on screen, the keyboard they take
// and give back, and clicks through the virtual pointer. Skipped elsewhere.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/MainLoop.h"
#include "platform/wayland/SwayDesktop.h"
#include "platform/wayland/SwayEvents.h"
#include "platform/wayland/SwayHotKeys.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandKeyboardGrab.h"
#include "platform/wayland/WaylandLayerOverlay.h"
#include "platform/wayland/WaylandPointer.h"
#include "tests/support/ChildProcess.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using namespace testsupport;

/// Only the private session of scripts/headless-sway.sh: the tests start
/// applications and type keys, which a user's own session must not get.
bool onHeadlessSway() {
  // An empty marker counts as unset. The socket path is checked as well, which is what lets the
  // fixture and the tests dereference socketPath() without looking.
  const char* marker = std::getenv("GLINTKEY_HEADLESS_SWAY");
  return marker != nullptr && *marker != '\0' && sway::IpcConnection::socketPath().has_value();
}

/// The colour of the screen at `point`, as grim captures it (0xRRGGBB).
std::optional<std::uint32_t> screenColourAt(GlobalPoint point) {
  // The casts cut the coordinates to whole numbers for grim's region. Its errors are discarded, so
  // a failed capture shows up as too little output and becomes nullopt.
  const std::string command = "grim -t ppm -g '" + std::to_string(static_cast<int>(point.x)) + "," +
                              std::to_string(static_cast<int>(point.y)) + " 1x1' - 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string data;
  char buffer[256];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) data.append(buffer, n);
  ::pclose(pipe);
  if (data.size() < 3) return std::nullopt;
  // The picture's header comes first and the pixels last, so the final three bytes are a pixel's
  // red, green and blue, with no header to parse. Bytes ff, d7, 00 give 0xffd700.
  const auto* rgb = reinterpret_cast<const unsigned char*>(data.data() + data.size() - 3);
  return (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
}

/// Runs `argv` (wtype) while the loop keeps reading our connection: the
/// typing tool's keyboard appears on the seat only while it runs.
void runPumping(PolledMainLoop& loop, const std::vector<std::string>& argv) {
  // A failed assertion here leaves only this helper; the calling test goes on.
  auto child = spawn(argv, "", -1, Diagnostics::discarded);
  ASSERT_GT(child.pid(), 0);
  // Waited for without reaping: the child's own stop reaps it.
  loop.pumpUntil(
      [&] {
        // With WNOHANG, waitid also returns 0 while the child still runs. The zeroed info then
        // keeps si_pid at 0, so only the comparison with the child's pid tells that it has ended.
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == child.pid();
      },
      10s);
}

// Gives each test two separate links to the same session: a Wayland connection driven by the loop,
// and a SwayDesktop over sway's IPC socket. When SetUp skips or fails, the test body doesn't run,
// so tests may use both pointers unchecked.
class WaylandDesktop : public testing::Test {
 protected:
  void SetUp() override {
    if (!onHeadlessSway()) GTEST_SKIP() << "needs a sway session (scripts/headless-sway.sh)";
    auto connected = WaylandConnection::connect(loop);
    ASSERT_TRUE(connected) << connected.error();
    connection = std::move(connected).value();
    auto opened = SwayDesktop::open(*sway::IpcConnection::socketPath());
    ASSERT_TRUE(opened) << opened.error();
    desktop = std::move(opened).value();
  }

  // Declared before the connection that is made with it, so that it is destroyed after it.
  PolledMainLoop loop;
  std::unique_ptr<WaylandConnection> connection;
  std::unique_ptr<SwayDesktop> desktop;
};

TEST_F(WaylandDesktop, OutputsAreKnownToTheConnectionAndTheTree) {
  ASSERT_EQ(connection->outputs().size(), 2u);
  const auto displays = desktop->displays();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].bounds, (GlobalRect{0, 0, 1280, 800}));
  for (const auto& d : displays) {
    // Matched by rectangle, not by index, so the two lists needn't share an order.
    const bool matched =
        std::ranges::any_of(connection->outputs(), [&](const auto& o) { return o->logical == d.bounds; });
    EXPECT_TRUE(matched) << d.bounds.x;
  }
  // Two 1280x800 outputs side by side: 1280 + 1280 = 2560 wide, 800 high.
  EXPECT_EQ(connection->layoutBounds(), (GlobalRect{0, 0, 2560, 800}));
}

TEST_F(WaylandDesktop, OverlayShowsItsImageAndHoldsTheKeyboardUntilReleased) {
  auto overlay = WaylandLayerOverlay::create(*connection);
  ASSERT_NE(overlay, nullptr) << "sway offers the layer shell";
  WaylandKeyboardGrab grab(*connection, *overlay);
  std::vector<TapEvent> events;
  ASSERT_TRUE(grab.create([&](const TapEvent& e) {
    events.push_back(e);
    return true;
  }));

  // A yellow half-transparent image over the second output.
  const Display second{DisplayID(2), {1280, 0, 1280, 800}};
  // The image is sized in the output's own pixels: at scale 2, the 1280x800 output would need
  // 2560x1600 of them.
  const int scale = overlay->scaleOf(second);
  OverlayPixels image{second, 1280 * scale, 800 * scale, scale,
                      std::vector<std::uint32_t>(std::size_t(1280 * scale) * 800 * scale, 0xffffd700u)};
  overlay->present(std::span(&image, 1));
  ASSERT_TRUE(loop.pumpUntil(
      [&] {
        // The middle of the second output, at 1920,400. A failed capture compares unequal and is
        // simply tried again until the time is up.
        return screenColourAt({1280 + 640, 400}) == 0xffd700u;
      },
      5s))
      << "the overlay's colour is on screen";
  EXPECT_EQ(overlay->shownOutputs(), std::vector<std::string>{"HEADLESS-2"});

  ASSERT_TRUE(grab.enable());
  // Enabling the grab is expected to bring a surface to the first output too, though it has no
  // image. The result isn't asserted; the wait only gives the surfaces time before keys are typed.
  loop.pumpUntil([&] { return overlay->shownOutputs().size() == 2; }, 2s);
  loop.pump(100ms);
  // The 300 ms pause lets wtype's keyboard appear on the seat before its key is sent. The event
  // may arrive after wtype has ended, hence the further wait below.
  runPumping(loop, {"wtype", "-s", "300", "a"});
  ASSERT_TRUE(loop.pumpUntil(
      [&] {
        return std::ranges::count_if(events, [](const TapEvent& e) {
                 return std::holds_alternative<TapEvent::Key>(e.value);
               }) >= 1;
      },
      5s));
  // The wait above has proved that a key event exists, so the search can't return end() and the
  // dereference holds.
  const auto& key = std::get<TapEvent::Key>(std::ranges::find_if(events, [](const TapEvent& e) {
                                              return std::holds_alternative<TapEvent::Key>(e.value);
                                            })->value);
  EXPECT_EQ(key.keyCode, 0) << "A, by position";
  runPumping(loop, {"wtype", "-s", "300", "-k", "Escape"});
  ASSERT_TRUE(loop.pumpUntil(
      [&] {
        return std::ranges::any_of(events,
                                   [](const TapEvent& e) { return e == TapEvent::key(53, {}, false); });
      },
      5s));

  // The grab and the image go first, then the loop runs, and only then is the list cleared, so
  // late events from the earlier typing aren't taken for new ones.
  grab.disable();
  overlay->present({});
  loop.pump(100ms);
  events.clear();
  EXPECT_TRUE(overlay->shownOutputs().empty());
  runPumping(loop, {"wtype", "-s", "300", "b"});
  // Nothing signals that a key did not come, so this waits a fixed time before checking.
  loop.pump(300ms);
  EXPECT_TRUE(events.empty()) << "the keyboard is given back";
  EXPECT_NE(screenColourAt({1280 + 640, 400}), std::optional<std::uint32_t>(0xffd700u));
}

TEST_F(WaylandDesktop, TreeFollowsWindowsAndTheVirtualPointerClicksThem) {
  int changes = 0;
  // The events get an IPC connection of their own, apart from the one the desktop sends its
  // requests on.
  auto eventsConnection = sway::IpcConnection::connect(*sway::IpcConnection::socketPath());
  ASSERT_TRUE(eventsConnection);
  auto events = SwayEvents::start(loop, std::move(eventsConnection).value(),
                                  {.layoutChanged =
                                       [&] {
                                         ++changes;
                                         desktop->markStale();
                                       },
                                   .binding = {},
                                   .ended = {}});
  ASSERT_TRUE(events) << events.error();
  // From here the desktop reuses its tree until markStale is called. The waits below must
  // therefore pump the loop: without it no layout event is handled and a new window would stay
  // unseen.
  desktop->keepTreeUntilStale();

  auto first = spawn({"gtk3-widget-factory"}, "", -1, Diagnostics::discarded);
  ASSERT_TRUE(waitUntil([&] {
    loop.pump(0ms);
    return !desktop->clientWindows(first.processID()).empty();
  }));
  EXPECT_GT(changes, 0) << "window events mark the tree stale";
  const auto windows = desktop->clientWindows(first.processID());
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(desktop->runningApps().frontmost, std::optional<PID>(first.processID()));

  // A second window beside it takes the focus; a click on the first one
  // gives the focus back to it.
  ASSERT_TRUE(desktop->runCommand("exec gtk3-demo"));
  // Sway starts this program itself, so its pid isn't known here; any frontmost process other than
  // the first will do.
  ASSERT_TRUE(waitUntil([&] {
    loop.pump(0ms);
    const auto front = desktop->runningApps().frontmost;
    return front && *front != first.processID();
  }));
  // Read again because the second window may have changed the layout, leaving the earlier
  // rectangle out of date.
  const auto firstNow = desktop->clientWindows(first.processID());
  ASSERT_EQ(firstNow.size(), 1u);
  auto pointer = WaylandPointer::create(*connection);
  ASSERT_NE(pointer, nullptr);
  // Halfway across and 10 below the top edge: a frame at 0,0 that is 640 wide gives 320,10.
  const GlobalPoint inside{firstNow[0].frame.x + firstNow[0].frame.width / 2, firstNow[0].frame.y + 10};
  // The move comes first so that the pointer is already over the first window when the button goes
  // down.
  ASSERT_TRUE(pointer->post(MouseEventType::moved, inside));
  ASSERT_TRUE(pointer->post(MouseEventType::leftDown, inside));
  ASSERT_TRUE(pointer->post(MouseEventType::leftUp, inside));
  EXPECT_TRUE(waitUntil(
      [&] {
        loop.pump(0ms);
        return desktop->runningApps().frontmost == std::optional<PID>(first.processID());
      },
      5s));
  // There is no Child to stop for this one, so sway is asked to close it by its app_id.
  EXPECT_TRUE(desktop->runCommand("[app_id=\"gtk3-demo\"] kill"));
  first.stop();
}

TEST_F(WaylandDesktop, TheChordIsASwayBindingWhileGrabbed) {
  // A press takes a round trip: sway runs the binding, reports its command as an event, and
  // bindingRan passes it on to the handler that counts.
  SwayHotKeys hotKeys(*desktop);
  int presses = 0;
  ASSERT_EQ(hotKeys.installHandler([&] { ++presses; }), HotKeyStatus::noError);
  auto eventsConnection = sway::IpcConnection::connect(*sway::IpcConnection::socketPath());
  ASSERT_TRUE(eventsConnection);
  auto events =
      SwayEvents::start(loop, std::move(eventsConnection).value(),
                        {.layoutChanged = {},
                         .binding = [&](const std::string& command) { hotKeys.bindingRan(command); },
                         .ended = {}});
  ASSERT_TRUE(events) << events.error();

  EXPECT_EQ(hotKeys.grab(HotKey{36, Modifiers::command()}), HotKeyStatus::alreadyTaken)
      << "the configuration binds Super+Return";
  ASSERT_EQ(hotKeys.grab(HotKey::commandShiftSpace()), HotKeyStatus::noError);
  // -M holds a modifier down and -m lets it go. Both are released at the end, so the second run of
  // the chord starts with no modifier held.
  const std::vector<std::string> chord{"wtype", "-s",    "300", "-M",    "logo", "-M",  "shift",
                                       "-k",    "space", "-m",  "shift", "-m",   "logo"};
  runPumping(loop, chord);
  EXPECT_TRUE(loop.pumpUntil([&] { return presses == 1; }, 5s));
  hotKeys.ungrab();
  // The same chord once more: the count must stay at 1 after a fixed wait, since no event would
  // announce a press that didn't happen.
  runPumping(loop, chord);
  loop.pump(200ms);
  EXPECT_EQ(presses, 1) << "ungrabbed, the chord is sway's no more";
}

}  // namespace
}  // namespace glintkey
