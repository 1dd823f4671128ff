// An accessible application that misbehaves on purpose, for the desktop tests
// of the scan's limits. It shows one X window of its own, registers with the
// accessibility registry as toolkits do, and answers the accessibility calls
// itself (sd-bus, no toolkit), as its mode says:
//
//   good           a window with four buttons, answered at once
//   bad-data       replies of the wrong types and shapes, references to
//                  names that do not exist or are not names at all
//   late MS        every reply about a button MS milliseconds after its call
//   late-once MS   the first reply about a button MS milliseconds after its
//                  call, every other one at once
//   drip MS        one reply about a button every MS milliseconds, in the
//                  order asked (the application itself answers at once)
//   windows N      N accessible windows besides the real one
//   names N        the window's children live on N more bus connections of
//                  this process, none of which ever answers
//   half-open      offers a socket of its own that accepts connections and
//                  never answers on them; the bus is answered as in good
//   cycle          children that list their own ancestors and themselves
//   exit           ends at the first call about its window
//   huge N         says it is GTK 3, whose object cache is read, and claims
//                  N children for its window there and in ChildCount (it
//                  lists its four buttons)
//
// Prints "ready" once registered and mapped; stays until its standard input
// closes or it is terminated.
//
//   hostile_accessible_app MODE [ARGUMENT] [--geometry X,Y,W,H]
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The literals in buttonPath, isButton, childrenOf and extentsOf repeat this path's prefix, so
// changing it here means changing it there as well.
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* framePath = "/org/a11y/atspi/accessible/frame";
constexpr const char* cachePath = "/org/a11y/atspi/cache";
// AT-SPI role numbers, sent as they stand in GetRole replies and cache items.
constexpr uint32_t roleApplication = 75, roleFrame = 23, rolePanel = 39, rolePushButton = 43;
/// enabled, sensitive, showing, visible
constexpr uint32_t stateWords[2] = {1u << 8 | 1u << 24 | 1u << 25 | 1u << 30, 0};
// childrenOf, isButton and appendCacheItems all count by this, so the listed, recognised and
// cached buttons stay the same four, b0 to b3.
constexpr int buttonCount = 4;

// In half of the modes only the tree or the reply contents differ; late, lateOnce and drip change
// nothing but when onMessage sends a button's reply.
enum class Mode { good, badData, late, lateOnce, drip, windows, names, halfOpen, cycle, exit, huge };

// The "(so)" pair that AT-SPI uses to name an object. The bus part is an ordinary string on the
// wire, so it can carry an invalid name; sd-bus checks the path when appending it, so the path
// must be well formed even in bad-data.
struct Ref {
  std::string bus;
  std::string path;
};

// The argument is milliseconds for late, late-once and drip, a count for windows, names and huge,
// and stays 0 for the others.
struct Options {
  Mode mode = Mode::good;
  int argument = 0;
  int16_t x = 1600, y = 900;
  uint16_t width = 240, height = 120;
};

// Handed to onMessage as its userdata, so it has to outlive the bus connection. Each message in
// held carries one reference, released after sending or at shutdown.
struct App {
  Options options;
  sd_bus* bus = nullptr;
  std::string uniqueName;
  xcb_connection_t* x = nullptr;
  xcb_window_t window = 0;
  /// The names mode's silent connections, held and never read.
  std::vector<sd_bus*> silent;
  // Set only in half-open mode. GetApplicationBusAddress returns it as it is, and main uses its
  // being non-empty as the sign that there is a socket file to unlink.
  std::string socketAddress;
  /// Replies waiting for their time, in order.
  std::deque<std::pair<Clock::time_point, sd_bus_message*>> held;
  // The due time, not the sending time, of the newest reply that main sent from held.
  Clock::time_point lastDrip = Clock::now();
  bool delayedOnce = false;
};

bool parse(int argc, char** argv, Options& o) {
  if (argc < 2) return false;
  const std::string_view mode = argv[1];
  int i = 2;
  // A missing argument yields -1, which the check after the mode chain rejects. Text that is no
  // number yields 0 and is still consumed: in "late --geometry 1,2,3,4" the flag becomes the
  // argument 0, and the leftover "1,2,3,4" then fails the option loop.
  auto number = [&] {
    if (i >= argc) return -1;
    return std::atoi(argv[i++]);
  };
  if (mode == "good")
    o.mode = Mode::good;
  else if (mode == "bad-data")
    o.mode = Mode::badData;
  else if (mode == "late")
    o.mode = Mode::late, o.argument = number();
  else if (mode == "late-once")
    o.mode = Mode::lateOnce, o.argument = number();
  else if (mode == "drip")
    o.mode = Mode::drip, o.argument = number();
  else if (mode == "windows")
    o.mode = Mode::windows, o.argument = number();
  else if (mode == "names")
    o.mode = Mode::names, o.argument = number();
  else if (mode == "half-open")
    o.mode = Mode::halfOpen;
  else if (mode == "cycle")
    o.mode = Mode::cycle;
  else if (mode == "exit")
    o.mode = Mode::exit;
  else if (mode == "huge")
    o.mode = Mode::huge, o.argument = number();
  else
    return false;
  if (o.argument < 0) return false;
  for (; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--geometry" || i + 1 >= argc) return false;
    int gx, gy, gw, gh;
    if (std::sscanf(argv[++i], "%d,%d,%d,%d", &gx, &gy, &gw, &gh) != 4) return false;
    // X carries positions as signed and sizes as unsigned 16-bit values, hence the narrowing.
    o.x = static_cast<int16_t>(gx), o.y = static_cast<int16_t>(gy);
    o.width = static_cast<uint16_t>(gw), o.height = static_cast<uint16_t>(gh);
  }
  return true;
}

// Creates the atom if the server does not have it yet, and gives XCB_NONE when the request fails.
// It waits for the server, one round trip per call. The reply is malloc'ed by xcb, so it is freed
// here.
xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

bool showWindow(App& app) {
  app.x = xcb_connect(nullptr, nullptr);
  // xcb_connect returns a connection object even when it fails, so the error has to be asked for.
  if (xcb_connection_has_error(app.x)) return false;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(app.x)).data;
  app.window = xcb_generate_id(app.x);
  const uint32_t values[] = {screen->white_pixel};
  const Options& o = app.options;
  xcb_create_window(app.x, XCB_COPY_FROM_PARENT, app.window, screen->root, o.x, o.y, o.width, o.height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
  // The same text that answer gives as the accessible Name of the frame, so both views of the
  // window agree.
  const std::string title = "Hostile";
  xcb_change_property(app.x, XCB_PROP_MODE_REPLACE, app.window, intern(app.x, "_NET_WM_NAME"),
                      intern(app.x, "UTF8_STRING"), 8, static_cast<uint32_t>(title.size()), title.data());
  // A position the user asked for: window managers keep it.
  constexpr uint32_t userPosition = 1, userSize = 2;
  // WM_SIZE_HINTS is 18 words of 32 bits: flags first, then position and size, the rest left zero.
  // A negative position keeps its bit pattern through the cast, so -5 goes out as 0xfffffffb and
  // reads back as -5.
  uint32_t hints[18] = {userPosition | userSize, static_cast<uint32_t>(o.x), static_cast<uint32_t>(o.y),
                        o.width, o.height};
  xcb_change_property(app.x, XCB_PROP_MODE_REPLACE, app.window, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  // Ties the X window to this process, the same one that owns the bus connection.
  const auto self = static_cast<uint32_t>(getpid());
  xcb_change_property(app.x, XCB_PROP_MODE_REPLACE, app.window, intern(app.x, "_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &self);
  xcb_map_window(app.x, app.window);
  // xcb only buffers requests; without the flush the map request could stay in this process while
  // main goes on to wait for the bus.
  return xcb_flush(app.x) > 0;
}

/// Where the window is now, in root coordinates, as the window list sees it.
std::vector<int32_t> windowExtents(App& app) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(app.x)).data;
  // A window manager may put the window inside a frame of its own, which makes the position in the
  // geometry reply relative to that frame. So the position comes from translating the window's
  // corner to the root, and only the size from the geometry.
  auto* origin = xcb_translate_coordinates_reply(
      app.x, xcb_translate_coordinates(app.x, app.window, screen->root, 0, 0), nullptr);
  auto* geometry = xcb_get_geometry_reply(app.x, xcb_get_geometry(app.x, app.window), nullptr);
  // Stands when either request fails, so callers can index four elements without checking.
  std::vector<int32_t> extents = {0, 0, 1, 1};
  if (origin && geometry) extents = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
  std::free(origin);
  std::free(geometry);
  return extents;
}

/// A connection to the accessibility bus, whose address the session bus
/// gives out.
sd_bus* openAccessibilityBus() {
  sd_bus* session = nullptr;
  if (sd_bus_open_user(&session) < 0) return nullptr;
  sd_bus_message* reply = nullptr;
  const char* address = nullptr;
  // From here each step runs only if the ones before it succeeded, and the first error stays in r
  // for the single check at the end.
  int r = sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                             &reply, "");
  if (r >= 0) r = sd_bus_message_read(reply, "s", &address);
  sd_bus* bus = nullptr;
  if (r >= 0) r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address);
  // Makes sd-bus say Hello to the bus when it starts, without which the connection would get no
  // unique name.
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  // The address points into this reply, so it is released only after the new connection has been
  // given the address.
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(session);
  if (r < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

// Called once to bind and again in main to unlink; both give the same path because the process id
// and the environment do not change between them. Process 4242 with no runtime directory gets
// /tmp/hostile-4242.sock.
std::string socketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::string(runtime && *runtime ? runtime : "/tmp") + "/hostile-" + std::to_string(getpid()) +
         ".sock";
}

/// A socket that takes connections into its backlog and never looks at them.
bool listenWithoutAnswering(App& app) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socketPath();
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  // A file left by an earlier process with the same id would make bind fail with "address in use".
  unlink(path.c_str());
  // The kernel completes a client's connect as soon as there is room in the backlog, with no
  // accept needed, so clients see a connection that then stays silent. The descriptor stays open
  // until the process ends, since closing it would refuse them.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0)
    return false;
  app.socketAddress = "unix:path=" + path;
  return true;
}

// What the tree holds: the application, its window(s), the window's children.

std::string buttonPath(int i) { return "/org/a11y/atspi/accessible/b" + std::to_string(i); }

// Both GetChildren and ChildCount are answered from this list, so they agree in every mode but
// huge, where the frame's ChildCount is the argument. Buttons and the extra windows have no
// children and get an empty list.
std::vector<Ref> childrenOf(const App& app, std::string_view path) {
  const std::string self = app.uniqueName;
  std::vector<Ref> children;
  if (path == rootPath) {
    children.push_back({self, framePath});
    if (app.options.mode == Mode::windows) {
      for (int i = 0; i < app.options.argument; ++i)
        children.push_back({self, "/org/a11y/atspi/accessible/w" + std::to_string(i)});
    }
    return children;
  }
  if (path == framePath) {
    for (int i = 0; i < buttonCount; ++i) children.push_back({self, buttonPath(i)});
    switch (app.options.mode) {
      case Mode::names:
        // The names are real and owned on the bus, so a call to one is delivered and then waits,
        // because nothing processes these connections. With "names 3" the window lists 4 + 3 = 7
        // children.
        for (sd_bus* silent : app.silent) {
          const char* name = nullptr;
          sd_bus_get_unique_name(silent, &name);
          children.push_back({name ? name : "", "/org/a11y/atspi/accessible/x"});
        }
        break;
      case Mode::badData:
        // Four ways to be wrong after the four proper buttons: an empty name, a string that is no
        // bus name, a well-formed unique name chosen to have no owner, and a second mention of b0.
        // A reader sees eight entries.
        children.push_back({"", "/"});
        children.push_back({"not a bus name", "/org/a11y/atspi/accessible/b0"});
        children.push_back({":1.999999", "/org/a11y/atspi/accessible/gone"});
        children.push_back({self, buttonPath(0)});
        break;
      case Mode::cycle:
        // The frame lists itself, its parent and a panel; the panel in turn lists the frame,
        // itself and b1. A walk that does not remember visited objects never ends, and b1 is
        // reached by two routes.
        children.push_back({self, framePath});
        children.push_back({self, rootPath});
        children.push_back({self, "/org/a11y/atspi/accessible/panel"});
        break;
      default:
        break;
    }
    return children;
  }
  if (app.options.mode == Mode::cycle && path == "/org/a11y/atspi/accessible/panel") {
    return {{self, framePath}, {self, "/org/a11y/atspi/accessible/panel"}, {self, buttonPath(1)}};
  }
  return children;
}

// The index is written even when the number is out of range: b7 sets 7 and returns false. Callers
// may use it only after a true result.
bool isButton(std::string_view path, int* index) {
  const std::string_view prefix = "/org/a11y/atspi/accessible/b";
  if (!path.starts_with(prefix)) return false;
  *index = std::atoi(std::string(path.substr(prefix.size())).c_str());
  return *index >= 0 && *index < buttonCount;
}

// Decides in answer between a real reply and UnknownObject. The cache path is known only in huge
// mode, so in the other modes GetItems fails as on a toolkit without a cache.
bool isKnown(const App& app, std::string_view path) {
  int index = 0;
  if (path == rootPath || path == framePath || isButton(path, &index)) return true;
  if (app.options.mode == Mode::huge && path == cachePath) return true;
  if (app.options.mode == Mode::cycle && path == "/org/a11y/atspi/accessible/panel") return true;
  return app.options.mode == Mode::windows && path.starts_with("/org/a11y/atspi/accessible/w");
}

uint32_t roleOf(std::string_view path) {
  int index = 0;
  if (path == rootPath) return roleApplication;
  if (isButton(path, &index)) return rolePushButton;
  if (path.ends_with("/panel")) return rolePanel;
  // Covers the real window and the extra ones of windows mode.
  return roleFrame;
}

std::vector<int32_t> extentsOf(App& app, std::string_view path) {
  const std::vector<int32_t> window = windowExtents(app);
  int index = 0;
  // Buttons are 50 wide with a gap of 5. With the window at 1600,900, b2 is at 1600 + 10 + 2 * 55
  // = 1720 and 920. The last one ends 225 from the left edge, inside the default width of 240.
  if (isButton(path, &index)) return {window[0] + 10 + index * 55, window[1] + 20, 50, 30};
  if (path.starts_with("/org/a11y/atspi/accessible/w")) {
    // 28 is the length of the prefix just tested, leaving the digits. The extra windows form a
    // grid of 5 by 5 boxes, a hundred to a row and ten apart: w123 is at 230,10.
    const int i = std::atoi(std::string(path.substr(28)).c_str());
    return {i % 100 * 10, i / 100 * 10, 5, 5};
  }
  return window;
}

int appendRef(sd_bus_message* m, const Ref& ref) {
  return sd_bus_message_append(m, "(so)", ref.bus.c_str(), ref.path.c_str());
}

// Returns a negative sd-bus error if any step failed; answer then drops the half-filled message
// and sends an error instead.
int appendRefs(sd_bus_message* m, const std::vector<Ref>& refs) {
  int r = sd_bus_message_open_container(m, 'a', "(so)");
  for (const Ref& ref : refs) {
    if (r >= 0) r = appendRef(m, ref);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

/// The object cache's items ("a((so)(so)(so)iiassusau)"): the window, with
/// the huge mode's child count, and its buttons.
int appendCacheItems(sd_bus_message* m, const App& app) {
  const char* self = app.uniqueName.c_str();
  int r = sd_bus_message_open_container(m, 'a', "((so)(so)(so)iiassusau)");
  // Works on the r outside it, so after one failure the later items append nothing. The order of
  // the fields is fixed by the signature: the object, its application, its parent, index, child
  // count, interfaces, then the texts around the role, and the states.
  auto item = [&](const std::string& path, const char* parent, int32_t index, int32_t childCount,
                  uint32_t role) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "(so)(so)(so)iiassusau");
    if (r >= 0)
      r = sd_bus_message_append(m, "(so)(so)(so)ii", self, path.c_str(), self, rootPath, self, parent, index,
                                childCount);
    if (r >= 0) r = sd_bus_message_append(m, "as", 2, "org.a11y.atspi.Accessible", "org.a11y.atspi.Component");
    if (r >= 0) r = sd_bus_message_append(m, "sus", "", role, "");
    if (r >= 0) r = sd_bus_message_append_array(m, 'u', stateWords, sizeof stateWords);
    if (r >= 0) r = sd_bus_message_close_container(m);
  };
  // Only the count is inflated: "huge 1000000" sends an item claiming a million children, followed
  // by just four buttons.
  item(framePath, rootPath, 0, app.options.argument, roleFrame);
  for (int i = 0; i < buttonCount; ++i) item(buttonPath(i), framePath, i, 0, rolePushButton);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

/// Fills in the bad-data mode's answer for a button; false when that
/// button answers this call as usual. Each button breaks differently.
bool appendBadAnswer(sd_bus_message* reply, std::string_view member, int button) {
  // When this returns false nothing has been appended, which matters because answer then writes
  // the usual reply into the same message.
  switch (button) {
    case 0:  // every answer a string
      sd_bus_message_append(reply, "s", "not what was asked");
      return true;
    case 1:
      if (member == "GetState") {
        // 64 words with every bit set, where the usual answer has two. The size passed on is in
        // bytes, 64 * 4 = 256.
        std::vector<uint32_t> words(64, 0xffffffffu);
        sd_bus_message_append_array(reply, 'u', words.data(), words.size() * 4);
        return true;
      }
      if (member == "GetExtents") {
        sd_bus_message_append(reply, "(ii)", 5, 5);
        return true;
      }
      return false;
    case 2:
      if (member == "GetExtents") {
        // The signature is right here and only the values are extreme, so a type check passes and
        // the reader's arithmetic has to cope with them.
        sd_bus_message_append(reply, "(iiii)", INT32_MAX, INT32_MIN, -5, INT32_MAX);
        return true;
      }
      if (member == "GetRole") {
        sd_bus_message_append(reply, "u", 0xfffffffeu);
        return true;
      }
      return false;
    // Only b3 arrives here, as isButton lets no index above 3 through.
    default:
      if (member == "GetChildren") {
        sd_bus_message_append(reply, "as", 2, "a", "b");
        return true;
      }
      if (member == "GetState") {
        sd_bus_message_append(reply, "au", 0);
        return true;
      }
      return false;
  }
}

/// Builds the reply to one call; null when it is answered with an error.
sd_bus_message* answer(App& app, sd_bus_message* call) {
  const std::string path = sd_bus_message_get_path(call) ? sd_bus_message_get_path(call) : "";
  const std::string interface = sd_bus_message_get_interface(call) ? sd_bus_message_get_interface(call) : "";
  const std::string member = sd_bus_message_get_member(call) ? sd_bus_message_get_member(call) : "";
  const Mode mode = app.options.mode;
  // _exit skips main's cleanup and sends no reply; the caller sees the connection vanish from the
  // bus with its call outstanding.
  if (mode == Mode::exit && path == framePath) _exit(0);

  // Comes before the isKnown check, so it is answered for any path. In modes other than half-open
  // the address is an empty string.
  if (interface == "org.a11y.atspi.Application" && member == "GetApplicationBusAddress") {
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(call, &reply);
    sd_bus_message_append(reply, "s", app.socketAddress.c_str());
    return reply;
  }
  if (!isKnown(app, path)) {
    // Errors are sent from here at once, so they never pass through the delays in onMessage.
    sd_bus_reply_method_errorf(call, "org.freedesktop.DBus.Error.UnknownObject", "no such object");
    return nullptr;
  }
  sd_bus_message* reply = nullptr;
  if (sd_bus_message_new_method_return(call, &reply) < 0) return nullptr;
  int button = -1;
  if (mode == Mode::badData && isButton(path, &button) && appendBadAnswer(reply, member, button))
    return reply;

  // Stays negative if no branch below matches, so an unknown method or property ends in the same
  // error as a failed append.
  int r = -1;
  if (interface == "org.a11y.atspi.Accessible" && member == "GetRole") {
    r = sd_bus_message_append(reply, "u", roleOf(path));
  } else if (interface == "org.a11y.atspi.Accessible" && member == "GetState") {
    r = sd_bus_message_append_array(reply, 'u', stateWords, sizeof stateWords);
  } else if (interface == "org.a11y.atspi.Accessible" && member == "GetChildren") {
    r = appendRefs(reply, childrenOf(app, path));
  } else if (interface == "org.a11y.atspi.Cache" && member == "GetItems") {
    r = appendCacheItems(reply, app);
  } else if (interface == "org.a11y.atspi.Accessible" && member == "GetAttributes") {
    r = sd_bus_message_append(reply, "a{ss}", 0);
  } else if (interface == "org.a11y.atspi.Component" && member == "GetExtents") {
    const auto e = extentsOf(app, path);
    r = sd_bus_message_append(reply, "(iiii)", e[0], e[1], e[2], e[3]);
  } else if (interface == "org.a11y.atspi.Action" && member == "GetActions") {
    r = sd_bus_message_append(reply, "a(sss)", 1, "click", "", "");
  } else if (interface == "org.a11y.atspi.Action" && member == "DoAction") {
    // Reports success; nothing in the application changes.
    r = sd_bus_message_append(reply, "b", 1);
  } else if (interface == "org.freedesktop.DBus.Properties" && member == "Get") {
    const char* property = nullptr;
    const char* on = nullptr;
    // The interface name has to be read to get at the property behind it, but the answer is chosen
    // by the property alone.
    sd_bus_message_read(call, "ss", &on, &property);
    const std::string_view name = property ? property : "";
    if (name == "Name" && mode == Mode::badData) {
      // A valid variant of the wrong type: a number where a string belongs. This applies to every
      // object but b0, whose calls appendBadAnswer has already answered.
      r = sd_bus_message_append(reply, "v", "u", 7u);
    } else if (name == "Name") {
      r = sd_bus_message_append(reply, "v", "s", path == framePath ? "Hostile" : "");
    } else if (name == "Parent") {
      const Ref parent = path == rootPath    ? Ref{"org.a11y.atspi.Registry", rootPath}
                         : path == framePath ? Ref{app.uniqueName, rootPath}
                                             : Ref{app.uniqueName, framePath};
      r = sd_bus_message_open_container(reply, 'v', "(so)");
      if (r >= 0) r = appendRef(reply, parent);
      if (r >= 0) r = sd_bus_message_close_container(reply);
    } else if (name == "ToolkitName" && mode == Mode::huge) {
      r = sd_bus_message_append(reply, "v", "s", "GTK");
    } else if (name == "Version" && mode == Mode::huge) {
      r = sd_bus_message_append(reply, "v", "s", "3.24.38");
    } else if (name == "ChildCount" && mode == Mode::huge && path == framePath) {
      r = sd_bus_message_append(reply, "v", "i", static_cast<int32_t>(app.options.argument));
    } else if (name == "ChildCount") {
      r = sd_bus_message_append(reply, "v", "i", static_cast<int32_t>(childrenOf(app, path).size()));
    }
  }
  if (r < 0) {
    sd_bus_message_unref(reply);
    sd_bus_reply_method_errorf(call, "org.freedesktop.DBus.Error.UnknownMethod", "not here");
    return nullptr;
  }
  return reply;
}

// Being a filter, it sees every message on the connection. Returning 0 leaves replies and signals
// to sd-bus; returning 1 marks a call as dealt with, including when answer has already sent an
// error.
int onMessage(sd_bus_message* call, void* userdata, sd_bus_error* /*error*/) {
  if (!sd_bus_message_is_method_call(call, nullptr, nullptr)) return 0;
  App& app = *static_cast<App*>(userdata);
  sd_bus_message* reply = answer(app, call);
  if (reply == nullptr) return 1;
  const auto now = Clock::now();
  const std::chrono::milliseconds delay(app.options.argument);
  int button = 0;
  const char* path = sd_bus_message_get_path(call);
  const bool aboutButton = path != nullptr && isButton(path, &button);
  // Calls about anything but a button are treated as in good mode, so the window is found promptly
  // and only its buttons are slow.
  switch (aboutButton ? app.options.mode : Mode::good) {
    case Mode::late:
      // The reference passes to held. With one fixed delay and a steady clock, due times are
      // appended in rising order, and main relies on this by looking only at the front.
      app.held.emplace_back(now + delay, reply);
      return 1;
    case Mode::lateOnce:
      if (app.delayedOnce) break;
      app.delayedOnce = true;
      app.held.emplace_back(now + delay, reply);
      return 1;
    case Mode::drip: {
      // Each reply is due one interval after the one queued before it. With "drip 100", three
      // calls at time 1000 and an empty queue are due at 1100, 1200 and 1300, whereas late would
      // make all three due at 1100.
      const auto after = app.held.empty() ? std::max(now, app.lastDrip) : app.held.back().first;
      app.held.emplace_back(after + delay, reply);
      return 1;
    }
    default:
      break;
  }
  sd_bus_send(app.bus, reply, nullptr);
  // sd_bus_send takes its own reference, so the one from answer is dropped here.
  sd_bus_message_unref(reply);
  return 1;
}

// Blocks until the registry replies. Calls that arrive meanwhile are queued by sd-bus and reach
// onMessage once main starts processing. The reply's content is not used.
bool registerWithRegistry(App& app) {
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(app.bus, "org.a11y.atspi.Registry", rootPath, "org.a11y.atspi.Socket",
                                   "Embed", nullptr, &reply, "(so)", app.uniqueName.c_str(), rootPath);
  sd_bus_message_unref(reply);
  return r >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  App app;
  if (!parse(argc, argv, app.options)) {
    std::fputs("usage: hostile_accessible_app MODE [ARGUMENT] [--geometry X,Y,W,H]\n", stderr);
    return 2;
  }
  if (!showWindow(app)) return 1;
  app.bus = openAccessibilityBus();
  if (app.bus == nullptr) return 1;
  const char* unique = nullptr;
  // Waits for the Hello exchange to finish. The name is needed before any call is handled, since
  // every reference in the tree contains it.
  if (sd_bus_get_unique_name(app.bus, &unique) < 0) return 1;
  app.uniqueName = unique;
  if (app.options.mode == Mode::halfOpen && !listenWithoutAnswering(app)) return 1;
  if (app.options.mode == Mode::names) {
    for (int i = 0; i < app.options.argument; ++i) {
      sd_bus* silent = openAccessibilityBus();
      const char* name = nullptr;
      // Asking for the name completes the Hello exchange, so the connection is fully on the bus
      // before it is left alone.
      if (silent == nullptr || sd_bus_get_unique_name(silent, &name) < 0) return 1;
      app.silent.push_back(silent);
    }
  }
  // Installed before registering, because the registry or a client may call as soon as Embed has
  // made the application known.
  sd_bus_add_filter(app.bus, nullptr, onMessage, &app);
  if (!registerWithRegistry(app)) return 1;
  std::puts("ready");
  // Standard output to a pipe is buffered in full, so without this a waiting test would not see
  // the line.
  std::fflush(stdout);

  for (;;) {
    // Each call handles at most one message, so it repeats until none is left before looking at
    // the due replies.
    while (sd_bus_process(app.bus, nullptr) > 0) {
    }
    const auto now = Clock::now();
    while (!app.held.empty() && app.held.front().first <= now) {
      sd_bus_send(app.bus, app.held.front().second, nullptr);
      sd_bus_message_unref(app.held.front().second);
      app.lastDrip = app.held.front().first;
      app.held.pop_front();
    }
    // In microseconds. With nothing held, the loop wakes at least every 0.1 seconds to look at
    // standard input.
    uint64_t wait = 100'000;
    if (!app.held.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(app.held.front().first - now);
      // The conversion drops fractions of a microsecond, so one is added to avoid waking just
      // before the reply is due: 2500.7 left becomes 2501. An overdue reply gives a wait of 1.
      wait = static_cast<uint64_t>(std::max<int64_t>(left.count(), 0)) + 1;
    }
    // Standard input closing ends the program, as the tests' children do.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // The zero timeout makes this a mere look, so read does not block. Input that does arrive is
    // discarded; only end of file or an error ends the loop.
    if (poll(&input, 1, 0) > 0) {
      char buffer[64];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
    // A failed wait alone, such as one interrupted by a signal, does not end the program; only a
    // lost connection does.
    if (sd_bus_wait(app.bus, wait) < 0 && !sd_bus_is_open(app.bus)) break;
  }
  if (!app.socketAddress.empty()) unlink(socketPath().c_str());
  // Replies not yet due are dropped unsent.
  for (auto& [due, reply] : app.held) sd_bus_message_unref(reply);
  for (sd_bus* silent : app.silent) sd_bus_close_unref(silent);
  sd_bus_close_unref(app.bus);
  xcb_disconnect(app.x);
  return 0;
}
