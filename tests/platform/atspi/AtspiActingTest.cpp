/*
 * Checks which accessibility action stands in for a click and which window comes forward with its
 * application. The first two tests feed tables to the pure functions clickActionIndex and
 * windowToActivateForFrontmost. The other two drive the same decisions through the acting object
 * of an AtspiPeerLane, with an AtspiTestPeer playing the application and logging the actions it is
 * asked to do. Window activation goes through callbacks in an AXWindowSystem, so the last test can
 * record the order of windows without a window manager.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AtspiTestPeer.h"
#include "platform/atspi/AtspiActions.h"
#include "platform/atspi/AtspiFrontmost.h"
#include "platform/atspi/AtspiRole.h"

namespace glintkey {
namespace {

TEST(AtspiActions, OnlyActionsThatDoWhatAClickDoesArePresses) {
  struct Case {
    std::string_view name;
    std::vector<std::string> actions;
    // Position in the list as given, so names that don't count still take up a place: {"ShowMenu",
    // "Press"} gives 1. Empty when no name counts as a press. Whole names are compared without
    // regard to case, so "CLICK" matches and "clicked" does not.
    std::optional<int32_t> expected;
  };
  const Case cases[] = {
      {"GTK button", {"click"}, 0},
      {"Qt push button with focus after", {"Press", "SetFocus"}, 0},
      {"Qt check box", {"Toggle", "SetFocus"}, 0},
      {"Qt combo box: its press, not the menu", {"ShowMenu", "Press"}, 1},
      {"Chromium link", {"jump", "showContextMenu"}, 0},
      {"Chromium checked box", {"uncheck"}, 0},
      {"Chromium tab", {"doDefault"}, 0},
      {"Firefox tab", {"switch"}, 0},
      {"Firefox radio button", {"select"}, 0},
      {"browser combo box", {"open"}, 0},
      {"names in any case", {"CLICK"}, 0},
      // Return in an entry submits its form.
      {"entry", {"activate"}, std::nullopt},
      // A tree row: Thunar's side pane ignores activation, a click opens the place.
      {"GTK tree cell", {"expand or contract", "edit", "activate"}, std::nullopt},
      {"Qt menu bar item", {"ShowMenu"}, std::nullopt},
      {"Qt text", {"SetFocus"}, std::nullopt},
      {"Chromium text", {"clickAncestor", "showContextMenu"}, std::nullopt},
      {"GTK 4 window commands", {"win.close", "app.quit"}, std::nullopt},
      {"GTK 4 expander", {"activate"}, std::nullopt},
      {"a name left unread keeps its place", {"", "press"}, 1},
      {"no actions", {}, std::nullopt},
      {"a longer name that starts like one", {"clicked"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clickActionIndex(c.actions), c.expected);
  }
}

TEST(AtspiFrontmost, KeepsTheWindowARaiseBroughtForward) {
  const PID app{10};
  // Order matters: the fallback is the first window owned by the application, here 0x200. The
  // foreign window stands ahead of it so that simply taking the head of the list would fail.
  const std::vector<ClientWindow> clients = {
      {.id = WindowID(0x100), .pid = PID(99), .frame = {}, .name = "another application"},
      {.id = WindowID(0x200), .pid = app, .frame = {}, .name = "first"},
      {.id = WindowID(0x300), .pid = app, .frame = {}, .name = "second"},
  };
  struct Case {
    std::string_view name;
    std::optional<WindowID> raised;
    // Matters only when no window was raised: it then decides between the first window and nothing
    // at all.
    bool frontmost;
    std::optional<WindowID> expected;
  };
  const Case cases[] = {
      {"the raised window, not the first", WindowID(0x300), false, WindowID(0x300)},
      {"the raised window although the application is frontmost", WindowID(0x300), true, WindowID(0x300)},
      {"a raised window that has gone: the first", WindowID(0x400), false, WindowID(0x200)},
      {"another application's window is never ours", WindowID(0x100), false, WindowID(0x200)},
      {"nothing raised: the first", std::nullopt, false, WindowID(0x200)},
      // Activating the first window would hide the one the user is in.
      {"nothing raised, already frontmost: nothing to do", std::nullopt, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windowToActivateForFrontmost(app, clients, c.raised, c.frontmost), c.expected);
  }
  // No client has PID 11, so even the fallback to a first window finds nothing.
  EXPECT_EQ(windowToActivateForFrontmost(PID(11), clients, std::nullopt, false), std::nullopt)
      << "an application without windows cannot come forward";
}

TEST(AtspiActing, APressDoesTheActionThatDoesWhatAClickDoes) {
  struct Case {
    std::string_view name;
    const char* path;
    // AXPress leads the list only when one of the peer's own actions counts as a press; the peer's
    // names follow unchanged.
    std::vector<std::string> advertised;
    int32_t result;
    // Index in the peer's own list, not in the advertised one: for /menu, "press" is third in
    // advertised but 1 at the peer. Empty means that no request may reach the peer. A refused
    // request is logged too, hence 0 for /refuses.
    std::optional<int32_t> done;
  };
  const Case cases[] = {
      {"the click", "/click", {"AXPress", "click"}, AXError::success, 0},
      {"the press after another action", "/menu", {"AXPress", "activate", "press"}, AXError::success, 1},
      {"no action does what a click does", "/expand", {"expand"}, AXError::actionUnsupported, std::nullopt},
      {"the application refuses it: clicked instead", "/refuses", {"AXPress", "press"}, AXError::failure, 0},
  };
  AtspiTestPeer peer(
      {
          {"/click", {.role = AtspiRole::pushButton, .actions = {"click"}}},
          {"/menu", {.role = AtspiRole::menuItem, .actions = {"activate", "press"}}},
          {"/expand", {.role = AtspiRole::treeItem, .actions = {"expand"}}},
          {"/refuses", {.role = AtspiRole::pushButton, .actions = {"press"}, .refusesActions = true}},
      },
      {});
  AtspiPeerLane lane(peer);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AXElement element{AtspiTestPeer::bus, c.path};
    EXPECT_EQ(lane.acting.advertisedActions(element), c.advertised);
    // The peer's log grows across the cases, so each case is judged by what it adds.
    const auto before = peer.actionsDone().size();
    EXPECT_EQ(axCodeOf(lane.acting.performAction(element, AXAction::press)), c.result);
    const auto done = peer.actionsDone();
    if (!c.done) {
      EXPECT_EQ(done.size(), before);
      continue;
    }
    // Must be an assertion that stops the test, since back() on an empty log would be undefined.
    ASSERT_EQ(done.size(), before + 1);
    EXPECT_EQ(done.back(), std::make_pair(std::string(c.path), *c.done));
  }
  const AXElement gone{AtspiTestPeer::bus, "/gone"};
  // The peer has no object at this path. A press reports the missing element, while an action name
  // that isn't supported is turned down as such even here.
  EXPECT_EQ(lane.acting.performAction(gone, AXAction::press), fail(AXError::invalidUIElement));
  EXPECT_EQ(lane.acting.performAction(gone, "AXShowMenu"), fail(AXError::actionUnsupported));
}

TEST(AtspiActing, ARaisedWindowStaysInFrontWhenItsApplicationComesForward) {
  AtspiTestPeer peer(
      {
          {"/a", {.role = AtspiRole::frame, .x = 0, .y = 0, .width = 100, .height = 100, .name = "A"}},
          {"/b", {.role = AtspiRole::frame, .x = 200, .y = 0, .width = 100, .height = 100, .name = "B"}},
      },
      {.pid = 4242});
  std::vector<WindowID> activated;
  AXWindowSystem system;
  system.clientWindows = [](PID pid) {
    // Same frames and names as /a and /b, whose descriptions in the peer carry no window id.
    return std::vector<ClientWindow>{
        {.id = WindowID(0xa), .pid = pid, .frame = {0, 0, 100, 100}, .name = "A"},
        {.id = WindowID(0xb), .pid = pid, .frame = {200, 0, 100, 100}, .name = "B"}};
  };
  // Stays at a PID other than the peer's 4242, even after an activation. The application therefore
  // never counts as frontmost already, a state in which nothing would be activated unless a window
  // had been raised.
  system.activePID = [] { return std::optional<PID>(PID(1)); };
  system.activate = [&](WindowID window) {
    activated.push_back(window);
    return true;
  };
  AtspiPeerLane lane(peer, system);
  const AXElement application{AtspiTestPeer::bus, AtspiTestPeer::root};
  EXPECT_TRUE(lane.acting.setAttributeValue(application, AXAttribute::frontmost, true));
  EXPECT_TRUE(lane.acting.performAction({AtspiTestPeer::bus, "/b"}, AXAction::raise));
  EXPECT_TRUE(lane.acting.setAttributeValue(application, AXAttribute::frontmost, true));
  // Nothing is raised at first, so the first window 0xa comes forward; the raise activates 0xb;
  // the second frontmost request then repeats 0xb rather than going back to 0xa.
  EXPECT_EQ(activated, (std::vector<WindowID>{WindowID(0xa), WindowID(0xb), WindowID(0xb)}));
}

}  // namespace
}  // namespace glintkey
