#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace glintkey {

/// Whether an action name (as `Action.GetName` gives it, any case) does what
/// a left click on the element does: click, press, jump (links), toggle and
/// check/uncheck (check boxes, switches), select (radio buttons, list
/// options), switch (tabs), open (combo boxes) and doDefault (browser tabs).
/// Other actions are not presses even where a toolkit lists them first:
/// `activate` is Return or a double click (it submits a form from an entry,
/// opens a file from a row, and some rows ignore it), `edit` starts editing,
/// `expand or contract` folds a row, `showmenu`, `setfocus`,
/// `showContextMenu` and `clickAncestor` do something else again, and
/// application-wide command names (`win.close`) are not about the element.
bool isClickAction(std::string_view name);

/// The index of the first click-like action among an element's action
/// names; none when the element has no such action and must be clicked.
std::optional<int32_t> clickActionIndex(std::span<const std::string> names);

/// At most this many action names are read of one element: more belong to
/// windows that list application commands, never to a button.
inline constexpr int32_t kMaxActionNames = 32;

}  // namespace glintkey
