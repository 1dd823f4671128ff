// A window of another process for the desktop query tests. Creates one window
// as the options say, maps it, prints its id on a line of its own, and stays
// until its standard input closes or it is terminated.
//
//   --class NAME        WM_CLASS "name\0NAME\0"
//   --title TEXT        _NET_WM_NAME (UTF-8)
//   --geometry X,Y,W,H  position and size (default 100,100,300,200)
//   --opacity N         _NET_WM_WINDOW_OPACITY
//   --dock              _NET_WM_WINDOW_TYPE_DOCK
//   --override          override-redirect (a popup the window manager leaves alone)
//   --no-pid            leave _NET_WM_PID unset
//   --malformed         set _NET_WM_PID, _NET_WM_WINDOW_OPACITY and WM_CLASS
//                       with the wrong type or format
//   --churn             instead of one window, create, map and destroy
//                       windows in a loop
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

void set(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint8_t format,
         uint32_t length, const void* data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format, length, data);
}

}  // namespace

int main(int argc, char** argv) {
  std::string klass, title;
  int16_t x = 100, y = 100;
  uint16_t width = 300, height = 200;
  bool hasOpacity = false, dock = false, overrideRedirect = false, pid = true, malformed = false,
       churn = false;
  uint32_t opacity = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--class") {
      klass = value, ++i;
    } else if (arg == "--title") {
      title = value, ++i;
    } else if (arg == "--geometry") {
      int gx, gy, gw, gh;
      if (std::sscanf(value, "%d,%d,%d,%d", &gx, &gy, &gw, &gh) != 4) return 2;
      x = static_cast<int16_t>(gx), y = static_cast<int16_t>(gy);
      width = static_cast<uint16_t>(gw), height = static_cast<uint16_t>(gh);
      ++i;
    } else if (arg == "--opacity") {
      hasOpacity = true, opacity = static_cast<uint32_t>(std::strtoul(value, nullptr, 0)), ++i;
    } else if (arg == "--dock") {
      dock = true;
    } else if (arg == "--override") {
      overrideRedirect = true;
    } else if (arg == "--no-pid") {
      pid = false;
    } else if (arg == "--malformed") {
      malformed = true;
    } else if (arg == "--churn") {
      churn = true;
    } else {
      return 2;
    }
  }

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

  if (churn) {
    std::puts("churning");
    std::fflush(stdout);
    for (;;) {
      const xcb_window_t w = xcb_generate_id(c);
      const uint32_t values[] = {screen->white_pixel, 1};
      xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 50, 50, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
      xcb_map_window(c, w);
      xcb_destroy_window(c, w);
      if (xcb_flush(c) <= 0) return 0;
    }
  }

  const xcb_window_t w = xcb_generate_id(c);
  const uint32_t values[] = {screen->white_pixel, overrideRedirect ? 1u : 0u};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, x, y, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);

  const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
  if (!klass.empty()) {
    std::string wmClass = klass;
    wmClass.push_back('\0');
    wmClass += klass;
    wmClass.push_back('\0');
    set(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<uint32_t>(wmClass.size()), wmClass.data());
  }
  if (!title.empty()) {
    set(c, w, intern(c, "_NET_WM_NAME"), utf8, 8, static_cast<uint32_t>(title.size()), title.data());
  }
  if (pid) {
    const uint32_t self = static_cast<uint32_t>(getpid());
    set(c, w, intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &self);
  }
  if (hasOpacity) set(c, w, intern(c, "_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 32, 1, &opacity);
  if (dock) {
    const xcb_atom_t type = intern(c, "_NET_WM_WINDOW_TYPE_DOCK");
    set(c, w, intern(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
  }
  if (malformed) {
    const std::string self = std::to_string(getpid());
    set(c, w, intern(c, "_NET_WM_PID"), XCB_ATOM_STRING, 8, static_cast<uint32_t>(self.size()), self.data());
    set(c, w, intern(c, "_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 8, 2, "\x01\x02");
    const uint32_t notText[] = {1, 2};
    set(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_CARDINAL, 32, 2, notText);
  }
  xcb_map_window(c, w);
  xcb_flush(c);
  std::printf("%u\n", w);
  std::fflush(stdout);

  // Stay until the test closes our input (or ends us).
  char buffer[64];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  xcb_disconnect(c);
  return 0;
}
