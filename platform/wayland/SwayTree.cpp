/*
 * Turns the compositor's JSON replies into plain values. `parseTree` walks from the root through
 * the outputs to the workspace each one shows, collects that workspace's visible views as windows,
 * and orders them front to back. The small readers at the top answer null, empty, false or none
 * for a member that is missing or of the wrong type, so the walk skips what it cannot read. Focus
 * is followed through the `focus` id lists, which `focusedChild` resolves for outputs, workspaces
 * and views alike.
 */
#include "platform/wayland/SwayTree.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace glintkey::sway {

namespace {

using nlohmann::json;

const json* member(const json& node, const char* key) {
  if (!node.is_object()) return nullptr;
  const auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

std::string stringOf(const json& node, const char* key) {
  const json* value = member(node, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::int64_t> integerOf(const json& node, const char* key) {
  const json* value = member(node, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  return value->get<std::int64_t>();
}

bool flagOf(const json& node, const char* key) {
  const json* value = member(node, key);
  return value && value->is_boolean() && value->get<bool>();
}

std::optional<GlobalRect> rectOf(const json& node, const char* key) {
  const json* value = member(node, key);
  if (!value) return std::nullopt;
  const auto x = integerOf(*value, "x");
  const auto y = integerOf(*value, "y");
  const auto w = integerOf(*value, "width");
  const auto h = integerOf(*value, "height");
  if (!x || !y || !w || !h) return std::nullopt;
  return GlobalRect{static_cast<double>(*x), static_cast<double>(*y), static_cast<double>(*w),
                    static_cast<double>(*h)};
}

// The fallback is static because a reference is returned; callers can loop over a missing list as
// over an empty one.
const json& childrenOf(const json& node, const char* key) {
  static const json none = json::array();
  const json* value = member(node, key);
  return value && value->is_array() ? *value : none;
}

/// A view is a container with an application in it: it carries a pid.
bool isView(const json& node) {
  const std::string type = stringOf(node, "type");
  return (type == "con" || type == "floating_con") && integerOf(node, "pid").has_value();
}

struct Place {
  std::string output;
  std::string workspace;
  bool floating = false;
};

std::optional<Window> windowOf(const json& node, const Place& place) {
  const auto id = integerOf(node, "id");
  const auto pid = integerOf(node, "pid");
  const auto rect = rectOf(node, "rect");
  if (!id || !pid || !rect) return std::nullopt;
  Window w;
  w.conId = *id;
  w.pid = PID(static_cast<std::int32_t>(*pid));
  w.title = stringOf(node, "name");
  w.appId = stringOf(node, "app_id");
  // The rectangle leaves out the title bar (as i3 does); the decoration
  // rectangle's height is that title bar.
  const double titleBar = rectOf(node, "deco_rect").value_or(GlobalRect{}).height;
  // With `rect` at y 30, height 570, and a title bar of 30, the frame starts at y 0 and is 600
  // high.
  w.frame = GlobalRect{rect->x, rect->y - titleBar, rect->width, rect->height + titleBar};
  // `window_rect` is relative to the container: with `rect` at (100, 130) and an inner offset of
  // (2, 0), the content starts at (102, 130). Without it the content fills `rect`.
  const GlobalRect inner = rectOf(node, "window_rect").value_or(GlobalRect{0, 0, rect->width, rect->height});
  w.content = GlobalRect{rect->x + inner.x, rect->y + inner.y, inner.width, inner.height};
  w.output = place.output;
  w.workspace = place.workspace;
  w.floating = place.floating;
  w.fullscreen = integerOf(node, "fullscreen_mode").value_or(0) != 0;
  w.xwayland = stringOf(node, "shell") == "xwayland";
  return w;
}

/// The shown views under `node`, in the tree's order.
void collectViews(const json& node, const Place& place, std::vector<Window>& out) {
  if (isView(node)) {
    // sway marks views behind a tab or on a hidden workspace as not visible.
    if (flagOf(node, "visible")) {
      if (auto w = windowOf(node, place)) out.push_back(std::move(*w));
    }
    return;
  }
  for (const json& child : childrenOf(node, "nodes")) collectViews(child, place, out);
  // The flag is passed down, so a view nested in a floating container counts as floating at
  // whatever depth.
  Place floating = place;
  floating.floating = true;
  // Floating containers are listed bottom to top; the caller reverses.
  for (const json& child : childrenOf(node, "floating_nodes")) collectViews(child, floating, out);
}

/// One shown workspace's windows, frontmost first.
std::vector<Window> workspaceWindows(const json& workspace, const std::string& output) {
  const Place place{output, stringOf(workspace, "name"), false};
  std::vector<Window> tiled;
  for (const json& child : childrenOf(workspace, "nodes")) collectViews(child, place, tiled);
  std::vector<Window> floating;
  Place floatingPlace = place;
  floatingPlace.floating = true;
  for (const json& child : childrenOf(workspace, "floating_nodes"))
    collectViews(child, floatingPlace, floating);
  std::ranges::reverse(floating);
  std::vector<Window> out;
  // Fullscreen windows come first, then floating, then tiled. Tiled A and fullscreen B with
  // floating C under D give B, D, C, A. They are copied here since the later loops still read the
  // lists and skip them by flag.
  for (auto* list : {&tiled, &floating}) {
    for (auto& w : *list) {
      if (w.fullscreen) out.push_back(w);
    }
  }
  for (auto& w : floating) {
    if (!w.fullscreen) out.push_back(std::move(w));
  }
  for (auto& w : tiled) {
    if (!w.fullscreen) out.push_back(std::move(w));
  }
  return out;
}

/// The child of `node` its focus order names first.
const json* focusedChild(const json& node) {
  const json& focus = childrenOf(node, "focus");
  if (focus.empty() || !focus.front().is_number_integer()) return nullptr;
  const std::int64_t id = focus.front().get<std::int64_t>();
  // A `focus` list may name a tiled or a floating child, so both lists are searched. A child
  // without an id matches nothing.
  for (const char* key : {"nodes", "floating_nodes"}) {
    for (const json& child : childrenOf(node, key)) {
      if (integerOf(child, "id") == id) return &child;
    }
  }
  return nullptr;
}

std::optional<std::int64_t> focusedView(const json& root) {
  const json* at = &root;
  // Follows the focus to the first view. An empty workspace has no focused child and ends the walk
  // with none; the limit of 64 levels bounds it on a very deep tree.
  for (int depth = 0; depth < 64 && at != nullptr; ++depth) {
    if (isView(*at)) return integerOf(*at, "id");
    at = focusedChild(*at);
  }
  return std::nullopt;
}

bool isScratchpadOutput(const json& output) { return stringOf(output, "name") == "__i3"; }

}  // namespace

const Window* Tree::find(std::int64_t conId) const {
  const auto it = std::ranges::find(windows, conId, &Window::conId);
  return it == windows.end() ? nullptr : &*it;
}

Result<Tree, std::string> parseTree(std::string_view text) {
  const json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return fail(std::string("the layout tree is not JSON"));
  if (!root.is_object() || stringOf(root, "type") != "root")
    return fail(std::string("the layout tree has no root node"));
  Tree tree;
  // The focused output's windows first: outputs do not overlap, so this only
  // decides which display a scan reads first.
  const json* focusedOutput = focusedChild(root);
  std::vector<const json*> outputs;
  if (focusedOutput != nullptr && !isScratchpadOutput(*focusedOutput)) outputs.push_back(focusedOutput);
  for (const json& output : childrenOf(root, "nodes")) {
    if (stringOf(output, "type") != "output" || isScratchpadOutput(output)) continue;
    if (const auto bounds = rectOf(output, "rect"))
      tree.outputs.push_back(Output{stringOf(output, "name"), *bounds});
    // Comparing addresses works because `focusedChild` returns a pointer into this same parsed
    // tree; the focused output was already added ahead of the loop.
    if (&output != focusedOutput) outputs.push_back(&output);
  }
  for (const json* output : outputs) {
    // An output shows the workspace its focus order names first.
    const json* shown = focusedChild(*output);
    if (shown == nullptr || stringOf(*shown, "type") != "workspace") continue;
    auto windows = workspaceWindows(*shown, stringOf(*output, "name"));
    std::ranges::move(windows, std::back_inserter(tree.windows));
  }
  tree.focused = focusedView(root);
  return tree;
}

Result<std::monostate, std::string> parseCommandReply(std::string_view text) {
  const json reply = json::parse(text, nullptr, false);
  if (reply.is_discarded() || !reply.is_array())
    return fail(std::string("the command reply is not a JSON list"));
  // The first failed entry supplies the error. An entry without `success` counts as failed, and an
  // empty list as success.
  for (const json& result : reply) {
    if (flagOf(result, "success")) continue;
    std::string error = stringOf(result, "error");
    return fail(error.empty() ? std::string("the command failed") : error);
  }
  return std::monostate{};
}

std::string windowEventChange(std::string_view text) {
  const json event = json::parse(text, nullptr, false);
  return event.is_discarded() ? std::string() : stringOf(event, "change");
}

std::string bindingEventCommand(std::string_view text) {
  const json event = json::parse(text, nullptr, false);
  // Unreadable text and an event without a command both give an empty string, which
  // `SwayEvents::onReadable` passes over.
  if (event.is_discarded()) return {};
  const json* binding = member(event, "binding");
  return binding ? stringOf(*binding, "command") : std::string();
}

}  // namespace glintkey::sway
