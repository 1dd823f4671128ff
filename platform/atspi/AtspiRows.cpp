/*
 * Picks one index per visible row in a single forward pass. A run of cells stays open as one row
 * until a cell with another frame, a showing child of some other role, or the end of the list
 * closes it; hidden children and headers are skipped without closing it.
 */
#include "platform/atspi/AtspiRows.h"

#include <algorithm>

#include "platform/atspi/AtspiRole.h"

namespace glintkey {

bool isTableHeader(uint32_t role) {
  return std::find(tableHeaderRoles.begin(), tableHeaderRoles.end(), role) != tableHeaderRoles.end();
}

namespace {

// A cell without a frame matches nothing, not even another such cell, so it forms a row of its
// own.
bool sameRow(const AtspiTableChild& a, const AtspiTableChild& b) {
  return a.frame && b.frame && a.frame->y == b.frame->y && a.frame->height == b.frame->height;
}

}  // namespace

std::vector<std::size_t> visibleRowIndexes(std::span<const AtspiTableChild> children) {
  std::vector<std::size_t> rows;
  // The cell standing for the row being gathered, and whether it has a name.
  std::optional<std::size_t> rowStart;
  std::optional<std::size_t> chosen;
  auto closeRow = [&] {
    if (chosen) rows.push_back(*chosen);
    rowStart.reset();
    chosen.reset();
  };
  for (std::size_t i = 0; i < children.size(); ++i) {
    const auto& child = children[i];
    if (!child.showing || isTableHeader(child.role)) continue;
    if (child.role != AtspiRole::tableCell) {
      closeRow();
      rows.push_back(i);
      continue;
    }
    if (rowStart && !sameRow(children[*rowStart], child)) closeRow();
    if (!rowStart) {
      rowStart = i;
      chosen = i;
    }
    // The first named cell wins: names "", "Inbox", "3" at indexes 0, 1, 2 move chosen from 0 to
    // 1, where it stays.
    if (!child.name.empty() && children[*chosen].name.empty()) chosen = i;
  }
  closeRow();
  return rows;
}

}  // namespace glintkey
