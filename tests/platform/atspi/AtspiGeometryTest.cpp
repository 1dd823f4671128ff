#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "AtspiTestPeer.h"
#include "platform/atspi/AtspiRole.h"

namespace glintkey {
namespace {

namespace Role = AtspiRole;
namespace State = AtspiState;

constexpr int32_t pid = 4242;

AXElement at(const char* path) { return {AtspiTestPeer::bus, path}; }

/// An application with one window holding one button, whose extents are as
/// its toolkit reports them.
std::map<std::string, AtspiTestPeer::Object> windowWithButton(int32_t windowX, int32_t windowY, int32_t width,
                                                              int32_t height) {
  return {
      {AtspiTestPeer::root, {.role = Role::application, .children = {"/w"}}},
      {"/w",
       {.role = Role::frame,
        .states = {State::showing},
        .x = windowX,
        .y = windowY,
        .width = width,
        .height = height,
        .name = "Notes",
        .parent = AtspiTestPeer::root,
        .children = {"/w/b"}}},
      {"/w/b",
       {.role = Role::pushButton,
        .states = {State::showing},
        .x = 10,
        .y = 20,
        .width = 30,
        .height = 40,
        .parent = "/w"}},
  };
}

AXWindowSystem oneClientWindow(GlobalRect frame) {
  AXWindowSystem system;
  system.clientWindows = [frame](PID of) {
    return std::vector<ClientWindow>{{.id = WindowID(77), .pid = of, .frame = frame, .name = "Notes"}};
  };
  return system;
}

TEST(AtspiGeometry, ExtentsComeOutInScreenPixels) {
  struct Case {
    std::string_view name;
    std::string version;
    /// The accessible window as the toolkit reports it.
    GlobalRect reported;
    GlobalRect client;
    /// Whether the window is paired before the button is read; else the
    /// button's window is found by its parent chain.
    bool pairedFirst;
    AXPoint position;
    AXSize size;
  };
  const Case cases[] = {
      {"screen coordinates", "3.24.41", {100, 200, 400, 300}, {100, 200, 400, 300}, true, {10, 20}, {30, 40}},
      {"twice the scale", "3.24.41", {50, 100, 200, 150}, {100, 200, 400, 300}, true, {20, 40}, {60, 80}},
      {"window-relative, paired first",
       "4.12.4",
       {0, 0, 400, 300},
       {100, 200, 400, 300},
       true,
       {110, 220},
       {30, 40}},
      {"window-relative, by the parent chain",
       "4.12.4",
       {0, 0, 400, 300},
       {100, 200, 400, 300},
       false,
       {110, 220},
       {30, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AtspiTestPeer peer(
        windowWithButton(static_cast<int32_t>(c.reported.x), static_cast<int32_t>(c.reported.y),
                         static_cast<int32_t>(c.reported.width), static_cast<int32_t>(c.reported.height)),
        {.pid = pid, .toolkit = "GTK", .version = c.version});
    AtspiPeerLane lane(peer, oneClientWindow(c.client));
    if (c.pairedFirst) {
      EXPECT_EQ(lane.acting.windowNumber(at("/w")), WindowID(77));
    } else {
      // Children listed from the application down are not known here: the
      // toolkit is learned by the read itself.
      lane.contact.learnToolkits({AtspiTestPeer::bus});
    }
    const std::array<std::string_view, 2> frame = {AXAttribute::position, AXAttribute::size};
    EXPECT_EQ(lane.reader.read(at("/w/b"), frame), (std::vector<AXValue>{{c.position}, {c.size}}));
  }
}

TEST(AtspiGeometry, ChildrenListedFromTheApplicationDownLieInItsWindows) {
  AtspiTestPeer peer(windowWithButton(0, 0, 400, 300), {.pid = pid, .toolkit = "GTK", .version = "4.12.4"});
  AtspiPeerLane lane(peer);
  lane.contact.learnToolkits({AtspiTestPeer::bus});
  lane.geometry.inheritWindow(at(AtspiTestPeer::root), {at("/w")});
  lane.geometry.inheritWindow(at("/w"), {at("/w/b")});
  EXPECT_EQ(lane.geometry.windowOf(at("/w/b")), std::optional<std::string>("/w"));
  EXPECT_EQ(peer.calls("Get:Parent"), 0);
  // An element met any other way is placed by its parent chain, once.
  lane.applications.at(AtspiTestPeer::bus).windows = {};
  EXPECT_EQ(lane.geometry.windowOf(at("/w/b")), std::optional<std::string>("/w"));
  EXPECT_EQ(lane.geometry.windowOf(at("/w/b")), std::optional<std::string>("/w"));
  EXPECT_EQ(peer.calls("Get:Parent"), 2);
}

/// A desktop whose windows are all window-relative and paired only by
/// their content's size, as on a Wayland compositor: one window of 400x300
/// at (300, 327).
AXWindowSystem compositorWindow() {
  const GlobalRect content(300, 327, 400, 300);
  AXWindowSystem system;
  system.extentsRelativeToWindow = [](PID) { return true; };
  system.clientWindows = [content](PID of) {
    return std::vector<ClientWindow>{{.id = WindowID(77), .pid = of, .frame = content, .name = "Notes"}};
  };
  system.pairRelativeWindow = [content](PID, const GlobalRect& frame,
                                        std::string_view) -> std::optional<WindowOrigin> {
    if (frame.width != content.width || frame.height != content.height) return std::nullopt;
    return WindowOrigin{WindowID(77), {content.x - frame.x, content.y - frame.y}};
  };
  return system;
}

TEST(AtspiGeometry, AWindowDrawnWithAMarginIsPlacedByWhereItsElementsPutTheContent) {
  // The bus's numbers for the containers toolkits wrap content in.
  constexpr uint32_t filler = 25, panel = 39;
  using Objects = std::map<std::string, AtspiTestPeer::Object>;
  auto object = [](uint32_t role, GlobalRect r, std::string parent, std::vector<std::string> children = {}) {
    return AtspiTestPeer::Object{.role = role,
                                 .states = {State::showing},
                                 .x = static_cast<int32_t>(r.x),
                                 .y = static_cast<int32_t>(r.y),
                                 .width = static_cast<int32_t>(r.width),
                                 .height = static_cast<int32_t>(r.height),
                                 .name = "Notes",
                                 .parent = std::move(parent),
                                 .children = std::move(children)};
  };
  const GlobalRect surface(0, 0, 452, 352);
  const GlobalRect hidden(INT32_MIN, INT32_MIN, 1, 1);
  // A shadow of 26/23/26/29 around a header bar and the content below it.
  const Objects shadowed{
      {AtspiTestPeer::root, {.role = Role::application, .children = {"/w"}}},
      {"/w", object(Role::frame, surface, AtspiTestPeer::root, {"/w/bar", "/w/body", "/w/hidden"})},
      {"/w/bar", object(panel, {26, 23, 400, 47}, "/w")},
      {"/w/body", object(filler, {26, 70, 400, 253}, "/w", {"/w/b"})},
      {"/w/hidden", object(panel, hidden, "/w")},
      {"/w/b", object(Role::pushButton, {36, 80, 30, 40}, "/w/body")},
  };
  // The content two layers of wrappers down, beside an empty wrapper and a
  // button of the window's own that is hidden (empty).
  const Objects wrapped{
      {AtspiTestPeer::root, {.role = Role::application, .children = {"/w"}}},
      {"/w", object(Role::frame, surface, AtspiTestPeer::root, {"/w/root"})},
      {"/w/root", object(panel, surface, "/w", {"/w/view", "/w/empty"})},
      {"/w/view", object(panel, surface, "/w/root", {"/w/min", "/w/content"})},
      {"/w/empty", object(panel, surface, "/w/root")},
      {"/w/min", object(Role::pushButton, {0, 0, 0, 0}, "/w/view")},
      {"/w/content", object(panel, {26, 23, 400, 300}, "/w/view", {"/w/b"})},
      {"/w/b", object(Role::pushButton, {36, 80, 30, 40}, "/w/content")},
  };
  // Without its header bar's element the content's size is not known.
  Objects headless = shadowed;
  headless.erase("/w/bar");
  headless["/w"].children = {"/w/body", "/w/hidden"};
  struct Case {
    std::string_view name;
    Objects objects;
    WindowID window;
  };
  const Case cases[] = {
      {"children of the window", shadowed, WindowID(77)},
      {"below wrappers", wrapped, WindowID(77)},
      {"part of the content only", headless, WindowID(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AtspiTestPeer peer(c.objects, {.pid = pid, .toolkit = "GTK", .version = "3.24.41"});
    AtspiPeerLane lane(peer, compositorWindow());
    EXPECT_EQ(lane.acting.windowNumber(at("/w")), c.window);
    if (c.window == WindowID(0)) continue;
    const std::array<std::string_view, 2> frame = {AXAttribute::position, AXAttribute::size};
    EXPECT_EQ(lane.reader.read(at("/w/b"), frame),
              (std::vector<AXValue>{{AXPoint{300 - 26 + 36, 327 - 23 + 80}}, {AXSize{30, 40}}}));
  }

  // A window no larger than any of its process's windows keeps no margin:
  // its elements are not read for one.
  AtspiTestPeer peer(windowWithButton(0, 0, 380, 300), {.pid = pid, .toolkit = "GTK", .version = "3.24.41"});
  AtspiPeerLane lane(peer, compositorWindow());
  EXPECT_EQ(lane.acting.windowNumber(at("/w")), WindowID(0));
  EXPECT_EQ(peer.calls("GetChildren"), 0);
}

}  // namespace
}  // namespace glintkey
