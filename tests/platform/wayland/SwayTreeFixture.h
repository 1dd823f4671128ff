// A layout tree of our own making in the shape sway's GET_TREE answers:
// nodes with ids, types, rectangles, focus orders and, for views, pids.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace glintkey::sway::fixture {

using nlohmann::json;

// Braced pairs that each start with a string become a JSON object, not an array of arrays; the
// other builders here rely on the same rule.
inline json rect(int x, int y, int w, int h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// Meant for designated initializers: a test names only the fields that matter and the rest keep
// their defaults. The names have to come in the order of declaration.
struct ViewSpec {
  std::int64_t id = 0;
  int pid = 0;
  std::string title;
  // Empty becomes JSON null, as for the Xwayland xterm in twoOutputs().
  std::string appId;
  // The view without its title bar, in global coordinates. The call is qualified because the
  // member named rect hides the function inside this struct.
  json rect = fixture::rect(0, 0, 0, 0);
  // The content, relative to rect: (2, 0, 400, 300) within a view at (300, 327) puts it at (302,
  // 327), with a border of 2 at the left, right and bottom of a 404 by 302 view.
  json windowRect = fixture::rect(0, 0, 0, 0);
  // Height of the bar that lies above rect, so a view at y 327 with a bar of 27 has its frame
  // start at 300.
  int titleBar = 0;
  // False for a view that is not on show, such as the tab behind another; the parser leaves those
  // out of the window list.
  bool visible = true;
  bool focused = false;
  int fullscreen = 0;
  // "xwayland" marks an X11 window; the default stands for a native one.
  std::string shell = "xdg_shell";
};

// Builds a leaf: the child lists are empty, and they are spelled json::array() because empty
// braces would not make an array. Pass "floating_con" for a view meant for a workspace's floating
// list. The title bar takes its width from v.rect, which therefore must have a "width" key, as
// reading an absent key of a const json is undefined.
inline json view(const ViewSpec& v, const char* type = "con") {
  return {{"id", v.id},
          {"type", type},
          {"name", v.title},
          {"pid", v.pid},
          {"app_id", v.appId.empty() ? json(nullptr) : json(v.appId)},
          {"rect", v.rect},
          {"window_rect", v.windowRect},
          {"deco_rect", rect(0, 0, v.rect["width"].get<int>(), v.titleBar)},
          {"visible", v.visible},
          {"focused", v.focused},
          {"fullscreen_mode", v.fullscreen},
          {"shell", v.shell},
          {"nodes", json::array()},
          {"floating_nodes", json::array()},
          {"focus", json::array()}};
}

// Has the same type "con" as a tiled view but no pid, and the pid is what makes a node a view.
// focus lists child ids, the most recently focused first.
inline json container(std::int64_t id, std::vector<json> children, std::vector<std::int64_t> focus = {}) {
  return {{"id", id},          {"type", "con"},
          {"name", nullptr},   {"rect", rect(0, 0, 0, 0)},
          {"nodes", children}, {"floating_nodes", json::array()},
          {"focus", focus}};
}

// Tiled and floating children go into separate lists, while focus ranks the ids of both together.
// Among the floating ones a later entry lies above an earlier one.
inline json workspace(std::int64_t id, const std::string& name, std::vector<json> tiled,
                      std::vector<json> floating = {}, std::vector<std::int64_t> focus = {}) {
  return {{"id", id},       {"type", "workspace"},        {"name", name},  {"rect", rect(0, 0, 0, 0)},
          {"nodes", tiled}, {"floating_nodes", floating}, {"focus", focus}};
}

// The first id in focus is the workspace on show, so there is no default for it as there is for
// the other builders.
inline json output(std::int64_t id, const std::string& name, json bounds, std::vector<json> workspaces,
                   std::vector<std::int64_t> focus) {
  return {{"id", id},       {"type", "output"},    {"name", name},
          {"rect", bounds}, {"nodes", workspaces}, {"floating_nodes", json::array()},
          {"focus", focus}};
}

inline json root(std::vector<json> outputs, std::vector<std::int64_t> focus) {
  // Sway's own "__i3" output with the scratchpad goes in front, so the outputs passed in start at
  // index 1 of "nodes". Its ids are far above the small ones used elsewhere and cannot clash with
  // them. Window 90 is there to be left out by the parser.
  std::vector<json> all{output(
      2147483647, "__i3", rect(0, 0, 1920, 1080),
      {workspace(2147483646, "__i3_scratch", {},
                 {view({.id = 90, .pid = 900, .title = "scratch", .visible = false}, "floating_con")})},
      {2147483646})};
  for (auto& o : outputs) all.push_back(std::move(o));
  // Id 1 is taken by the root. The rectangle spans the two outputs of twoOutputs(): 1920 + 1280 =
  // 3200 wide, and as high as the taller one.
  return {{"id", 1},        {"type", "root"},
          {"name", "root"}, {"rect", rect(0, 0, 3200, 1080)},
          {"nodes", all},   {"floating_nodes", json::array()},
          {"focus", focus}};
}

/// Two outputs side by side. The left one (focused) shows workspace 1: a
/// tiled GTK window beside a tabbed pair of which one tab shows, under two
/// floating windows (the later one on top); workspace 2 there is hidden. The
/// right one shows workspace 3 with a fullscreen Chromium over a tiled
/// Xwayland window. Focus: the upper floating window.
inline json twoOutputs() {
  // Pid 100 owns both window 10 and dialog 15, so lookups by pid have a case with two results.
  // Each focus list names the direct children of its node: 15 leads on the workspace, 12 within
  // the tabbed pair, and workspace 4 before 5 on the output. Tests reach into this tree by index
  // and expect its exact numbers, so moving or resizing a node changes their results.
  const json left = output(3, "HEADLESS-1", rect(0, 0, 1920, 1080),
                           {workspace(4, "1",
                                      {view({.id = 10,
                                             .pid = 100,
                                             .title = "Widget Factory",
                                             .appId = "gtk3-widget-factory",
                                             .rect = rect(0, 27, 960, 1053),
                                             .windowRect = rect(0, 0, 960, 1053),
                                             .titleBar = 27}),
                                       container(11,
                                                 {view({.id = 12,
                                                        .pid = 120,
                                                        .title = "Tab one",
                                                        .appId = "org.qt.one",
                                                        .rect = rect(960, 54, 960, 1026),
                                                        .windowRect = rect(0, 0, 960, 1026),
                                                        .titleBar = 27}),
                                                  view({.id = 13,
                                                        .pid = 130,
                                                        .title = "Tab two",
                                                        .appId = "org.qt.two",
                                                        .rect = rect(960, 54, 960, 1026),
                                                        .windowRect = rect(0, 0, 960, 1026),
                                                        .titleBar = 27,
                                                        .visible = false})},
                                                 {12, 13})},
                                      {view({.id = 14,
                                             .pid = 140,
                                             .title = "Lower",
                                             .appId = "lower",
                                             .rect = rect(100, 127, 404, 302),
                                             .windowRect = rect(2, 0, 400, 300),
                                             .titleBar = 27},
                                            "floating_con"),
                                       view({.id = 15,
                                             .pid = 100,
                                             .title = "Dialog",
                                             .appId = "gtk3-widget-factory",
                                             .rect = rect(300, 327, 404, 302),
                                             .windowRect = rect(2, 0, 400, 300),
                                             .titleBar = 27,
                                             .focused = true},
                                            "floating_con")},
                                      {15, 14, 10, 11}),
                            workspace(5, "2",
                                      {view({.id = 20,
                                             .pid = 200,
                                             .title = "Hidden",
                                             .appId = "hidden",
                                             .rect = rect(0, 0, 1920, 1080),
                                             .windowRect = rect(0, 0, 1920, 1080),
                                             .visible = false})},
                                      {}, {20})},
                           {4, 5});
  // Chromium stands after xterm among the tiled nodes but before it in the focus list, and it
  // covers the whole output. xterm stays visible = true underneath, so it is still listed, behind
  // the fullscreen window.
  const json right = output(6, "HEADLESS-2", rect(1920, 0, 1280, 800),
                            {workspace(7, "3",
                                       {view({.id = 30,
                                              .pid = 300,
                                              .title = "xterm",
                                              .rect = rect(1920, 0, 640, 800),
                                              .windowRect = rect(0, 0, 640, 800),
                                              .shell = "xwayland"}),
                                        view({.id = 31,
                                              .pid = 310,
                                              .title = "Chromium",
                                              .appId = "chromium",
                                              .rect = rect(1920, 0, 1280, 800),
                                              .windowRect = rect(0, 0, 1280, 800),
                                              .fullscreen = 1})},
                                       {}, {31, 30})},
                            {7});
  // The left output comes first in the focus order, so its windows are listed ahead of the right
  // one's.
  return root({left, right}, {3, 6});
}

}  // namespace glintkey::sway::fixture
