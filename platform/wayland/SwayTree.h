#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Geometry.h"
#include "core/Identifiers.h"
#include "core/Result.h"

namespace glintkey::sway {

/// One application window (a view) as sway's layout tree shows it.
struct Window {
  /// The container id: what `[con_id=N]` commands name, and the window
  /// number we report.
  std::int64_t conId = 0;
  PID pid{0};
  std::string title;
  /// The Wayland app id; empty for X11 windows (Xwayland), which have a class.
  std::string appId;
  /// The window with the compositor's decorations (border and title bar):
  /// what hides the windows behind it.
  GlobalRect frame;
  /// The application's window geometry inside the decorations. Toolkits
  /// that draw their own shadows keep them outside it, in their surface.
  GlobalRect content;
  std::string output;
  std::string workspace;
  bool floating = false;
  bool fullscreen = false;
  /// On Xwayland, which keeps its own X coordinates.
  bool xwayland = false;
  bool operator==(const Window&) const = default;
};

struct Output {
  std::string name;
  GlobalRect bounds;
  bool operator==(const Output&) const = default;
};

/// What a scan needs of the layout tree.
struct Tree {
  /// The windows shown now, frontmost first: on each shown workspace the
  /// fullscreen window, then the floating ones from the top, then the tiled
  /// ones; the focused output's workspace comes first. Windows on hidden
  /// workspaces, in the scratchpad and behind tabs are left out.
  std::vector<Window> windows;
  /// The outputs in the tree's order, the internal scratchpad output left out.
  std::vector<Output> outputs;
  /// The window that has (or last had) the focus, following the tree's focus
  /// order; it keeps it while a layer surface such as our overlay holds the
  /// keyboard.
  std::optional<std::int64_t> focused;
  bool operator==(const Tree&) const = default;

  const Window* find(std::int64_t conId) const;
};

/// Reads a `GET_TREE` reply. Fails with a message saying what is wrong when
/// the reply is not JSON or its root is not a layout tree; nodes that lack a
/// field or carry the wrong type are skipped or read without that fact.
Result<Tree, std::string> parseTree(std::string_view json);

/// Reads a `RUN_COMMAND` reply: one result per command. Fails with sway's
/// own error text for the first command that failed.
Result<std::monostate, std::string> parseCommandReply(std::string_view json);

/// The change a `window` event reports ("new", "close", "focus", "move",
/// ...); empty when the event cannot be read.
std::string windowEventChange(std::string_view json);

/// The command of a `binding` event ("nop glintkey-show"); empty when the
/// event cannot be read.
std::string bindingEventCommand(std::string_view json);

}  // namespace glintkey::sway
