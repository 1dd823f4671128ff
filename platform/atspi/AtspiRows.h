#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "platform/atspi/AtspiRole.h"

namespace glintkey {

/// What the visible-rows read learns about one child of a table.
struct AtspiTableChild {
  uint32_t role = 0;
  bool showing = false;
  std::optional<GlobalRect> frame;
  std::string name;
};

/// Column and row headers are not rows: they are the table's own furniture,
/// and a table's visible rows never list them.
inline constexpr std::array<uint32_t, 4> tableHeaderRoles = {
    AtspiRole::columnHeader, AtspiRole::rowHeader, AtspiRole::tableColumnHeader, AtspiRole::tableRowHeader};
bool isTableHeader(uint32_t role);

/// The children of a table that stand for its visible rows, as indexes in
/// order. Only showing children count, and headers never do. Toolkits that expose rows (list items,
/// table rows) give one child per row already; a tree view that exposes its
/// cells directly would get a label per cell, so its cells are grouped into
/// rows (same top edge and height) and one cell stands for each row: the
/// first with a name, since a text cell is where a click selects the row
/// (a leading check or icon column would toggle or do nothing), else the
/// first cell of the row.
std::vector<std::size_t> visibleRowIndexes(std::span<const AtspiTableChild> children);

}  // namespace glintkey
