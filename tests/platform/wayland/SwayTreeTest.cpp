/*
 * Checks how a GET_TREE reply becomes a flat list of shown windows, and how that list turns into
 * window descriptions, displays and client windows. The trees come from the fixture, dumped to
 * text so that they pass through the same parsing as a real reply; the expected rectangles follow
 * from its numbers. Small replies and events to commands are parsed from literal strings at the
 * end.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/wayland/SwayDesktop.h"
#include "platform/wayland/SwayTree.h"
#include "tests/platform/wayland/SwayTreeFixture.h"

namespace glintkey::sway {
namespace {

// Keeps the order of the list, which is what the stacking test compares.
std::vector<std::int64_t> idsOf(const Tree& tree) {
  std::vector<std::int64_t> ids;
  for (const auto& w : tree.windows) ids.push_back(w.conId);
  return ids;
}

TEST(SwayTree, ListsShownWindowsOfEveryOutputFrontToBack) {
  const auto tree = parseTree(fixture::twoOutputs().dump());
  ASSERT_TRUE(tree) << tree.error();
  // Left output (focused) first: upper floating, lower floating, then the
  // tiled windows; the hidden tab, the hidden workspace and the scratchpad
  // are left out. Right output: the fullscreen window above the tiled one.
  EXPECT_EQ(idsOf(tree.value()), (std::vector<std::int64_t>{15, 14, 10, 12, 31, 30}));
  EXPECT_EQ(tree->focused, std::optional<std::int64_t>(15));
  // The "__i3" output that the fixture puts in front must not show up here.
  EXPECT_EQ(tree->outputs,
            (std::vector<Output>{{"HEADLESS-1", {0, 0, 1920, 1080}}, {"HEADLESS-2", {1920, 0, 1280, 800}}}));
}

TEST(SwayTree, WindowFramesIncludeTheTitleBarAndContentIsTheWindowGeometry) {
  const auto tree = parseTree(fixture::twoOutputs().dump());
  ASSERT_TRUE(tree) << tree.error();
  const Window* dialog = tree->find(15);
  ASSERT_NE(dialog, nullptr);
  // The title bar is added on top: y is 327 - 27 = 300 and the height 302 + 27 = 329, while x and
  // the width stay those of rect.
  EXPECT_EQ(dialog->frame, (GlobalRect{300, 300, 404, 329}));
  // The window geometry is relative to rect: 300 + 2 = 302 across and 327 + 0 = 327 down.
  EXPECT_EQ(dialog->content, (GlobalRect{302, 327, 400, 300}));
  EXPECT_EQ(dialog->pid, PID(100));
  EXPECT_EQ(dialog->title, "Dialog");
  EXPECT_EQ(dialog->appId, "gtk3-widget-factory");
  EXPECT_TRUE(dialog->floating);
  EXPECT_EQ(dialog->output, "HEADLESS-1");
  EXPECT_EQ(dialog->workspace, "1");
  const Window* xterm = tree->find(30);
  ASSERT_NE(xterm, nullptr);
  EXPECT_TRUE(xterm->xwayland);
  EXPECT_FALSE(xterm->floating);
  EXPECT_TRUE(tree->find(31)->fullscreen);
}

TEST(SwayTree, MalformedRepliesAreErrorsOrSkippedNodes) {
  struct Case {
    const char* name;
    std::string json;
    std::string error;  // empty: parses
    // Compared only when error is empty.
    std::size_t windows = 0;
  };
  auto broken = fixture::twoOutputs();
  // A view without a pid is not a view; one with a string rectangle is skipped.
  broken["nodes"][1]["nodes"][0]["floating_nodes"][0].erase("pid");
  // Index 1 is the left output, because the scratchpad's output comes first. Under its first
  // workspace, floating node 0 is window 14 and node 1 is dialog 15.
  broken["nodes"][1]["nodes"][0]["floating_nodes"][1]["rect"] = "wide";
  // With no usable focus list the right output shows no workspace and gives no windows. Of the
  // usual six, 14 and 15 are gone as well, which leaves 10 and 12, the two expected below.
  broken["nodes"][2]["focus"] = "nonsense";
  // Only text that is not JSON or has no root node fails as a whole; junk deeper in the tree costs
  // just the nodes it affects.
  const Case cases[] = {
      {"not JSON", "{\"type\": \"root\",", "the layout tree is not JSON"},
      {"empty", "", "the layout tree is not JSON"},
      {"a list", "[1, 2]", "the layout tree has no root node"},
      {"no type", R"({"nodes": []})", "the layout tree has no root node"},
      {"root with junk children",
       R"({"type": "root", "nodes": [1, "x", null, {"type": 3}], "focus": [true]})", "", 0},
      {"broken nodes", broken.dump(), "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tree = parseTree(c.json);
    if (!c.error.empty()) {
      ASSERT_FALSE(tree);
      EXPECT_EQ(tree.error(), c.error);
      continue;
    }
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ(tree->windows.size(), c.windows);
  }
}

TEST(SwayTree, DescriptionsDisplaysAndClientWindows) {
  const auto tree = parseTree(fixture::twoOutputs().dump());
  ASSERT_TRUE(tree) << tree.error();
  const auto d = describe(*tree->find(10));
  EXPECT_EQ(d.at(std::string(WindowKey::number)), LooseValue(std::int64_t{10}));
  EXPECT_EQ(d.at(std::string(WindowKey::ownerPID)), LooseValue(std::int64_t{100}));
  EXPECT_EQ(d.at(std::string(WindowKey::layer)), LooseValue(std::int64_t{0}));
  // The owner's name is the app id, not the window's title.
  EXPECT_EQ(d.at(std::string(WindowKey::ownerName)), LooseValue("gtk3-widget-factory"));
  // The bounds are the frame with its title bar: y is 27 - 27 = 0 and the height 1053 + 27 = 1080.
  // They are held as doubles, unlike the integer fields above.
  EXPECT_EQ(d.at(std::string(WindowKey::bounds)),
            LooseValue(LooseMap{{"X", 0.0}, {"Y", 0.0}, {"Width", 960.0}, {"Height", 1080.0}}));

  const auto displays = displaysOf(tree.value());
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].bounds, (GlobalRect{0, 0, 1920, 1080}));
  EXPECT_NE(displays[0].id, displays[1].id);

  // Both of the pid's shown windows, with their content rectangles.
  const auto clients = clientWindowsOf(tree.value(), PID(100));
  // Front to back, as in the tree's list: dialog 15 before the tiled window 10.
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0].id, WindowID(15));
  EXPECT_EQ(clients[0].frame, (GlobalRect{302, 327, 400, 300}));
  EXPECT_EQ(clients[0].name, "Dialog");
  EXPECT_EQ(clients[0].frameExtents, std::optional(FrameExtents{})) << "a native window declares no margin";
  // No value means the margins are not known, which differs from the zero margins of a native
  // window.
  EXPECT_EQ(clientWindowsOf(tree.value(), PID(300))[0].frameExtents, std::nullopt) << "Xwayland's window";
  EXPECT_TRUE(clientWindowsOf(tree.value(), PID(130)).empty()) << "a hidden tab has no shown window";
}

TEST(SwayReplies, CommandsBindingsAndWindowEvents) {
  // A reply has one entry per command, and a single failed entry fails the whole reply with that
  // entry's error text.
  EXPECT_TRUE(parseCommandReply(R"([{"success": true}, {"success": true}])"));
  const auto refused =
      parseCommandReply(R"([{"success": true}, {"success": false, "error": "No matching node."}])");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "No matching node.");
  EXPECT_EQ(parseCommandReply("{").error(), "the command reply is not a JSON list");
  EXPECT_EQ(bindingEventCommand(R"({"change": "run", "binding": {"command": "nop glintkey-show"}})"),
            "nop glintkey-show");
  // Event readers have no error result: a payload of the wrong shape, or one that is not JSON,
  // gives an empty string, which matches no command or change.
  EXPECT_EQ(bindingEventCommand(R"({"binding": 5})"), "");
  EXPECT_EQ(windowEventChange(R"({"change": "focus", "container": {}})"), "focus");
  EXPECT_EQ(windowEventChange("nonsense"), "");
}

}  // namespace
}  // namespace glintkey::sway
