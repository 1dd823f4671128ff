#include <gtest/gtest.h>

#include <array>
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

}  // namespace
}  // namespace glintkey
