// Desktop queries against a real X server: a private Xvfb with openbox as the
// window manager, started for this suite and stopped after it. The windows of
// other processes come from the X11TestWindow helper.
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/WindowSnapshot.h"
#include "platform/x11/X11Desktop.h"
#include "tests/support/ChildProcess.h"

namespace glintkey {
namespace {

using testsupport::Child;
using testsupport::spawn;
using testsupport::waitUntil;
using namespace std::chrono_literals;

// The index of window `id` in the list, if listed.
std::optional<std::size_t> indexOf(const std::vector<WindowInfo>& windows, std::uint32_t id) {
  // Snapshots run front to back, so a smaller index means nearer the front; the tests compare two
  // indices of one list to check stacking.
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].id == WindowID(id)) return i;
  }
  return std::nullopt;
}

// A private X server; its display name in `display`.
struct Server {
  Child process;
  std::string display;
};
// Xvfb picks a free display number itself and writes it to the pipe, so suites running side by
// side do not fight over one. Empty if the pipe or the number fails to come.
std::optional<Server> startServer() {
  int fds[2];
  // Close-on-exec keeps the pipe out of unrelated children. The write end is passed to spawn as
  // well, because Xvfb must find it under the number given on its command line.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Server server{spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24",
                       "-nolisten", "tcp"},
                      "", fds[1], testsupport::Diagnostics::discarded),
                ""};
  // With our copy of the write end still open, the read below would see no end of file if Xvfb
  // quit without writing.
  close(fds[1]);
  // No process stands behind this Child; it wraps the read end so that readLine can be used on it.
  const Child displayNumber(-1, -1, fds[0]);
  const std::string number = displayNumber.readLine();
  if (number.empty()) return std::nullopt;
  // A reply of 99 becomes ":99", the form xcb_connect and the DISPLAY variable take.
  server.display = ":" + number;
  return server;
}

// Server, window manager and a raw xcb connection are shared by the suite, while each test opens
// its own X11Desktop. What a test changes through the shared connection outlives it, so the tests
// remove their own windows and monitors again.
class X11DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto server = startServer();
    ASSERT_TRUE(server.has_value()) << "Xvfb did not start";
    server_ = new Child(std::move(server->process));
    display_ = new std::string(server->display);
    windowManager_ =
        new Child(spawn({"openbox", "--sm-disable"}, *display_, -1, testsupport::Diagnostics::discarded));
    ASSERT_GT(windowManager_->pid(), 0);

    connection_ = xcb_connect(display_->c_str(), nullptr);
    // xcb_connect returns a connection object even on failure; only this call tells whether it
    // works.
    ASSERT_EQ(xcb_connection_has_error(connection_), 0);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // A window manager following EWMH puts this property on the root window. One value of type
    // WINDOW is enough to know that it has announced itself.
    const auto wmCheck = atom("_NET_SUPPORTING_WM_CHECK");
    ASSERT_TRUE(waitUntil([&] {
      auto* reply = xcb_get_property_reply(
          connection_, xcb_get_property(connection_, 0, root_, wmCheck, XCB_ATOM_WINDOW, 0, 1), nullptr);
      const bool managed = reply && reply->value_len == 1;
      // xcb replies are allocated with malloc and belong to the caller; free accepts the null of a
      // failed request.
      std::free(reply);
      return managed;
    })) << "openbox did not start";

    // Openbox announces itself before it manages windows, and a window mapped
    // in between is never shown. Map probe windows until one gets managed.
    const auto wmState = atom("WM_STATE");
    bool managed = false;
    // Each attempt needs a new window, since one mapped too early stays unmanaged. Twenty attempts
    // of 500 ms give openbox about ten seconds.
    for (int attempt = 0; attempt < 20 && !managed; ++attempt) {
      const xcb_window_t probe = xcb_generate_id(connection_);
      xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 10, 10, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
      xcb_map_window(connection_, probe);
      xcb_flush(connection_);
      // The manager writes WM_STATE on a client it takes over, so the property appearing on the
      // probe proves that it now manages windows.
      managed = waitUntil(
          [&] {
            auto* reply = xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, probe, wmState, wmState, 0, 1), nullptr);
            const bool found = reply && reply->value_len == 1;
            std::free(reply);
            return found;
          },
          500ms);
      // Destroyed after a failed attempt too, so that no probe turns up in the window lists of the
      // tests.
      xcb_destroy_window(connection_, probe);
      xcb_flush(connection_);
    }
    ASSERT_TRUE(managed) << "openbox manages no windows";
  }

  static void TearDownTestSuite() {
    // The setup may have stopped halfway, hence the null check. Clients go before the server they
    // are connected to.
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    delete windowManager_;
    delete server_;
    delete display_;
    windowManager_ = server_ = nullptr;
    display_ = nullptr;
  }

  void SetUp() override {
    auto opened = X11Desktop::open(*display_);
    ASSERT_TRUE(opened.has_value());
    desktop_ = std::move(*opened);
  }

  // Creates the atom if the server does not know the name yet, so XCB_NONE means the request
  // itself failed. Needs connection_ to be open.
  static xcb_atom_t atom(std::string_view name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
  }

  // A window of a helper process; its id in `id`.
  struct Helper {
    Child process;
    std::uint32_t id = 0;
  };
  // The helper prints its window's id as a decimal number on its first line. A missing or
  // unreadable line gives id 0, which is no valid window.
  static Helper window(std::vector<std::string> options) {
    options.insert(options.begin(), GLINTKEY_X11_TEST_WINDOW);
    Helper h{spawn(options, *display_), 0};
    const std::string line = h.process.readLine();
    h.id = static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
    return h;
  }

  // Asks the window manager to activate (focus and raise) a window, as a pager does.
  static void activate(std::uint32_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_ACTIVE_WINDOW");
    // Source indication 2 marks a request from a pager, which window managers treat as the user's
    // own wish.
    message.data.data32[0] = 2;
    // The event goes to the root window with the masks the window manager listens on. Nothing is
    // awaited, so callers must poll for the effect.
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
  }

  // Adds a virtual RandR monitor. Sent by hand: the library's own SetMonitor
  // request builder gets the request length wrong and the server closes the
  // connection.
  static bool addMonitor(xcb_randr_monitor_info_t monitor) {
    // Two parts of data, the RandR extension, its SetMonitor opcode, and 1 for a request without a
    // reply.
    static const xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    xcb_randr_set_monitor_request_t header{};
    header.window = root_;
    // xcb_send_request uses the two entries before the vector it is given, so the data starts at
    // parts[2]. It also fills in the length: 8 bytes of header and 24 of monitor make 32, or eight
    // four-byte units.
    iovec parts[4];
    parts[2] = {&header, sizeof header};
    parts[3] = {&monitor, sizeof monitor};
    const xcb_void_cookie_t cookie{xcb_send_request(connection_, XCB_REQUEST_CHECKED, parts + 2, &request)};
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    // A connection closed by the server yields no error object, so its state is checked as well.
    return error == nullptr && xcb_connection_has_error(connection_) == 0;
  }

  // The window list for failure messages.
  std::string listing() {
    // Absent facts stay visible: a window with neither pid nor class prints as its id followed by
    // "pid 0 -".
    std::string text;
    for (const auto& w : desktop_->windowFacts()) {
      text += std::to_string(w.client) + " pid " + std::to_string(w.pid.value_or(PID(0)).raw()) + " " +
              w.className.value_or("-") + "\n";
    }
    return text;
  }

  // Asks the server anew on each call, so an index found in one list must not be used on another.
  std::vector<WindowInfo> windows() { return WindowSnapshot::fromWindowList(desktop_->windowList()).windows; }

  static inline Child* server_ = nullptr;
  static inline Child* windowManager_ = nullptr;
  static inline std::string* display_ = nullptr;
  static inline xcb_connection_t* connection_ = nullptr;
  static inline xcb_window_t root_ = XCB_NONE;
  std::unique_ptr<X11Desktop> desktop_;
};

TEST_F(X11DesktopTest, OpeningFailsWithoutAServerOrScreen) {
  struct Case {
    std::string_view name;
    std::string display;
    X11DesktopError error;
  };
  // The last case reaches a running server but names screen 3, for example ":99.3", where
  // startServer made only screen 0. That separates the two errors.
  const Case cases[] = {
      {"no server", ":64999", X11DesktopError::cannotConnect},
      {"malformed name", "no-such-display", X11DesktopError::cannotConnect},
      {"no such screen", *display_ + ".3", X11DesktopError::noScreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = X11Desktop::open(c.display);
    // Must stop here on an unexpected success, since there is no error to read then.
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), c.error);
  }
}

TEST_F(X11DesktopTest, WindowsAreListedFrontToBackWithTheirOwnersFacts) {
  // The title ends in a two-byte UTF-8 character, so the name check below fails if the bytes are
  // converted on the way.
  const Helper alpha =
      window({"--class", "AlphaApp", "--title", "Alpha \xc3\xa9", "--opacity", "0x80000000"});
  const Helper beta = window({"--class", "BetaApp", "--no-pid", "--geometry", "400,300,200,100"});
  ASSERT_NE(alpha.id, 0u);
  ASSERT_NE(beta.id, 0u);

  // Openbox ignores activation requests for windows it has not managed yet,
  // so ask again until it is done.
  ASSERT_TRUE(waitUntil([&] {
    activate(alpha.id);
    const auto list = windows();
    // Both must be listed before their indices are compared. Stacking and focus are awaited
    // together because they need not change at the same moment.
    const auto a = indexOf(list, alpha.id), b = indexOf(list, beta.id);
    return a && b && *a < *b && desktop_->runningApps().frontmost == alpha.process.processID();
  }));
  const auto list = windows();
  const WindowInfo& a = list[*indexOf(list, alpha.id)];
  const WindowInfo& b = list[*indexOf(list, beta.id)];
  EXPECT_EQ(a.owner, alpha.process.processID());
  EXPECT_EQ(b.owner, beta.process.processID()) << "owner from the X-Resource extension";
  EXPECT_EQ(a.ownerName, "AlphaApp");
  EXPECT_EQ(b.ownerName, "BetaApp");
  EXPECT_EQ(a.layer, 0);
  // 0x80000000 out of 0xffffffff is a hair above one half, hence the tolerance.
  EXPECT_NEAR(a.alpha, 0.5, 1e-6);
  EXPECT_EQ(b.alpha, 1.0);

  // The listed bounds are the frame: the client area plus the title bar.
  const auto clients = desktop_->clientWindows(alpha.process.processID());
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].id, WindowID(alpha.id));
  EXPECT_EQ(clients[0].pid, alpha.process.processID());
  EXPECT_EQ(clients[0].name, "Alpha \xc3\xa9");
  // Alpha got no --geometry, so this is the helper's default size.
  EXPECT_EQ(clients[0].frame.width, 300);
  EXPECT_EQ(clients[0].frame.height, 200);
  EXPECT_TRUE(a.bounds.contains(clients[0].frame));
  EXPECT_GT(a.bounds.height, clients[0].frame.height);
  // Y grows downwards, so a title bar above the client gives the frame the smaller minY.
  EXPECT_LT(a.bounds.minY(), clients[0].frame.minY());

  // Reversing the order shows that the list follows stacking and not the order of creation.
  EXPECT_TRUE(waitUntil([&] {
    activate(beta.id);
    const auto again = windows();
    const auto ai = indexOf(again, alpha.id), bi = indexOf(again, beta.id);
    return ai && bi && *bi < *ai && desktop_->runningApps().frontmost == beta.process.processID();
  }));
  EXPECT_EQ(desktop_->clientWindows(PID(1)), std::vector<ClientWindow>{});
}

TEST_F(X11DesktopTest, PanelsPopupsAndOurOwnPanelsGetTheirLayers) {
  const Helper dock = window({"--class", "Panel", "--dock", "--geometry", "0,1050,1920,30"});
  const Helper popup = window({"--class", "Menu", "--override", "--geometry", "50,60,120,90"});

  // Our own override-redirect window stands for an overlay panel.
  const xcb_window_t own = xcb_generate_id(connection_);
  // One value for the one bit set in the mask, which turns override-redirect on.
  const std::uint32_t values[] = {1};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, own, root_, 10, 10, 40, 30, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(connection_, own);
  xcb_flush(connection_);

  ASSERT_TRUE(waitUntil([&] {
    const auto list = windows();
    return indexOf(list, dock.id) && indexOf(list, popup.id) && indexOf(list, own);
  })) << listing();
  const auto list = windows();
  const WindowInfo& d = list[*indexOf(list, dock.id)];
  const WindowInfo& p = list[*indexOf(list, popup.id)];
  const WindowInfo& o = list[*indexOf(list, own)];
  EXPECT_EQ(d.layer, WindowLayer::dock);
  EXPECT_EQ(d.owner, dock.process.processID());
  EXPECT_EQ(p.layer, x11::Layer::popup);
  EXPECT_EQ(p.owner, popup.process.processID());
  // The window manager leaves override-redirect windows alone, so the bounds are exactly those
  // asked for, without a frame.
  EXPECT_EQ(p.bounds, GlobalRect(50, 60, 120, 90));
  // Popup and overlay are both override-redirect; what sets this one apart is that our own process
  // owns it.
  EXPECT_EQ(o.layer, WindowLayer::overlay);
  EXPECT_EQ(o.owner, desktop_->selfPID());
  EXPECT_EQ(desktop_->selfPID(), PID(getpid()));
  EXPECT_EQ(desktop_->runningApps().dock, dock.process.processID());

  // The connection lives on after this test, and the window would too.
  xcb_destroy_window(connection_, own);
  xcb_flush(connection_);
}

TEST_F(X11DesktopTest, MalformedPropertiesAndVanishingWindowsLeaveFactsAbsent) {
  const Helper bad = window({"--malformed", "--geometry", "700,100,100,100"});
  ASSERT_TRUE(waitUntil([&] { return indexOf(windows(), bad.id).has_value(); }));
  const auto list = windows();
  const WindowInfo& w = list[*indexOf(list, bad.id)];
  EXPECT_EQ(w.owner, bad.process.processID()) << "a _NET_WM_PID of the wrong type is ignored";
  EXPECT_EQ(w.ownerName, "");
  EXPECT_EQ(w.alpha, 1.0);

  // Windows created and destroyed without pause: many vanish between being
  // listed and being described.
  const Helper churn = window({"--churn"});
  for (int i = 0; i < 100; ++i) {
    const auto now = windows();
    // A neighbour that vanishes in the middle of a query must not cost the lasting window its
    // place in the list.
    ASSERT_TRUE(indexOf(now, bad.id).has_value());
    desktop_->runningApps();
    ASSERT_EQ(desktop_->clientWindows(bad.process.processID()).size(), 1u);
  }
}

TEST_F(X11DesktopTest, DisplaysAreTheRandRMonitorsPrimaryFirst) {
  const auto single = desktop_->displays();
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].bounds, GlobalRect(0, 0, 1920, 1080));

  const xcb_atom_t name = atom("GLINTKEY_SIDE");
  // Fields not named are zero: y is 0 and no output is claimed, so the server's own monitor stays
  // beside this one. Being primary puts it first although it starts at x 960.
  ASSERT_TRUE(addMonitor({.name = name, .primary = 1, .x = 960, .width = 960, .height = 540}));
  const auto two = desktop_->displays();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (Display{DisplayID(name), GlobalRect(960, 0, 960, 540)}));
  EXPECT_EQ(two[1], single[0]);

  // The checked form waits for the server, so the next query sees the removal, and later tests
  // find the single monitor again.
  ASSERT_EQ(xcb_request_check(connection_, xcb_randr_delete_monitor_checked(connection_, root_, name)),
            nullptr);
  EXPECT_EQ(desktop_->displays(), single);
}

// Without a window manager nothing is framed, nothing is active, and a
// client below a frame of someone else's making is found by its WM_STATE.
TEST(X11BareDesktopTest, WindowsWithoutAWindowManagerDescribeThemselves) {
  auto server = startServer();
  ASSERT_TRUE(server.has_value()) << "Xvfb did not start";
  xcb_connection_t* c = xcb_connect(server->display.c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const auto intern = [c](std::string_view name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
  };
  const auto window = [c](xcb_window_t parent, std::int16_t x, std::int16_t y, std::uint16_t w,
                          std::uint16_t h) {
    const xcb_window_t id = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, id);
    return id;
  };
  // A frame with a decoration strip and, below it, the client.
  const xcb_window_t frame = window(root, 100, 50, 400, 320);
  // The strip carries no WM_STATE, so it must not be mistaken for the client.
  window(frame, 0, 0, 400, 20);
  const xcb_window_t client = window(frame, 0, 20, 400, 300);
  // WM_STATE holds the state, 1 for normal, and the icon window, 0 for none.
  const std::uint32_t state[] = {1, 0};
  // Differs from the process that really made the window, so the check below shows that a declared
  // pid wins over the connection's owner.
  const std::uint32_t owner = 4242;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, client, intern("WM_STATE"), intern("WM_STATE"), 32, 2, state);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, client, intern("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                      &owner);
  const xcb_window_t plain = window(root, 700, 600, 200, 100);
  // A round trip: every request above has been handled.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  auto opened = X11Desktop::open(server->display);
  ASSERT_TRUE(opened.has_value());
  const auto windows = WindowSnapshot::fromWindowList((*opened)->windowList()).windows;
  // Frame, strip and client count as one entry, plus the plain window, which was created last and
  // so lies in front.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].id, WindowID(plain));
  EXPECT_EQ(windows[0].owner, PID(getpid())) << "owner from the X-Resource extension";
  EXPECT_EQ(windows[0].bounds, GlobalRect(700, 600, 200, 100));
  EXPECT_EQ(windows[1].id, WindowID(client));
  EXPECT_EQ(windows[1].owner, PID(4242));
  // The id is the client's but the bounds are the frame's; the client alone would be at 100, 70
  // with a height of 300.
  EXPECT_EQ(windows[1].bounds, GlobalRect(100, 50, 400, 320));
  EXPECT_EQ((*opened)->runningApps(), RunningAppFacts{});
  EXPECT_EQ((*opened)->clientWindows(PID(4242)), std::vector<ClientWindow>{})
      << "no client list without a manager";
  xcb_disconnect(c);
}

}  // namespace
}  // namespace glintkey
