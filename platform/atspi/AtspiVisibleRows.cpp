#include "platform/atspi/AtspiVisibleRows.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>
#include <utility>

#include "platform/atspi/AtspiGeometry.h"
#include "platform/atspi/AtspiProtocol.h"
#include "platform/atspi/AtspiReplies.h"
#include "platform/atspi/AtspiRole.h"
#include "platform/atspi/AtspiRows.h"

namespace glintkey {

using namespace atspi;

AXResult<std::vector<AXElement>> AtspiVisibleRows::of(const AXElement& table) {
  if (applications_.toolkitOf(table.bus).windowRelative) return ofUnshowingToolkit(table);
  // Collection queries answer which children are showing and which of
  // those are cells or headers; a long table has many rows scrolled away,
  // and only the showing ones are asked anything more.
  static constexpr std::array<uint32_t, 1> showing = {AtspiState::showing};
  static constexpr std::array<uint32_t, 1> cells = {AtspiRole::tableCell};
  std::vector<AtspiBus::Call> calls;
  calls.push_back(connections_.matchesCall(table, showing, {}, matchAll, false));
  calls.push_back(connections_.matchesCall(table, showing, cells, matchAny, false));
  calls.push_back(connections_.matchesCall(table, showing, tableHeaderRoles, matchAny, false));
  auto replies = connections_.send(std::move(calls));
  std::array<std::optional<std::vector<AXElement>>, 3> found;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const int32_t code = errorOf(replies[i], AtspiRequestKind::searchPredicate);
    // Qt 6 answers collection queries on its item views as though the view
    // were unknown; the plain children below tell whether it is.
    if (code == AXError::invalidUIElement) continue;
    if (failsWholeCall(code)) return fail(code);
    if (code == AXError::success) found[i] = readObjectRefs(replies[i].message.get());
  }
  if (found[0] && found[1] && found[2]) {
    const std::unordered_set<AXElement> cellSet(found[1]->begin(), found[1]->end());
    const std::unordered_set<AXElement> headerSet(found[2]->begin(), found[2]->end());
    std::vector<AXElement> shown;
    std::vector<bool> isCell;
    for (auto& child : *found[0]) {
      if (headerSet.contains(child)) continue;
      isCell.push_back(cellSet.contains(child));
      shown.push_back(std::move(child));
    }
    return rowsAmong(std::move(shown), isCell);
  }

  // An application without collection queries: every child's states.
  auto reply = connections_.sendOne(connections_.call(table, accessibleInterface, "GetChildren"));
  const int32_t code = errorOf(reply, AtspiRequestKind::attribute);
  if (code == AXError::noValue) return std::vector<AXElement>{};
  if (code != AXError::success) return fail(code);
  auto children = readObjectRefs(reply.message.get());
  if (!children) return std::vector<AXElement>{};
  return amongChildren(std::move(*children));
}

// GTK 4 sets SHOWING on windows only, so no child of a table says whether it
// is on screen; its list, grid and column views build widgets only for the
// items near what shows, and the walk's clip drops those scrolled away. A
// grid view's children are its tiles, one cell each, never parts of a row.
// A column view holds its header row beside a list of the rows: only the
// list is read, the header row being no row.
AXResult<std::vector<AXElement>> AtspiVisibleRows::ofUnshowingToolkit(const AXElement& table) {
  auto reply = connections_.sendOne(connections_.call(table, accessibleInterface, "GetChildren"));
  const int32_t code = errorOf(reply, AtspiRequestKind::attribute);
  if (code == AXError::noValue) return std::vector<AXElement>{};
  if (code != AXError::success) return fail(code);
  auto children = readObjectRefs(reply.message.get());
  if (!children) return std::vector<AXElement>{};
  std::vector<AtspiBus::Call> calls;
  for (const auto& child : *children)
    calls.push_back(connections_.call(child, accessibleInterface, "GetRole"));
  auto replies = connections_.send(std::move(calls));
  std::vector<uint32_t> roles(children->size(), 0);
  for (std::size_t i = 0; i < children->size(); ++i) {
    const int32_t roleCode = errorOf(replies[i], AtspiRequestKind::attribute);
    if (roleCode == AXError::cannotComplete) return fail(AXError::cannotComplete);
    if (roleCode == AXError::success) roles[i] = readUint(replies[i].message.get()).value_or(0);
  }
  const bool holdsList = std::find(roles.begin(), roles.end(), AtspiRole::list) != roles.end();
  std::vector<AXElement> rows;
  for (std::size_t i = 0; i < children->size(); ++i) {
    if (isTableHeader(roles[i]) || (holdsList && roles[i] != AtspiRole::list)) continue;
    rows.push_back(std::move((*children)[i]));
  }
  return rows;
}

AXResult<std::vector<AXElement>> AtspiVisibleRows::amongChildren(std::vector<AXElement> children) {
  std::vector<AtspiBus::Call> calls;
  for (const auto& child : children) {
    calls.push_back(connections_.call(child, accessibleInterface, "GetState"));
    calls.push_back(connections_.call(child, accessibleInterface, "GetRole"));
  }
  auto replies = connections_.send(std::move(calls));
  std::vector<AXElement> showing;
  std::vector<bool> isCell;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const int32_t stateCode = errorOf(replies[2 * i], AtspiRequestKind::attribute);
    const int32_t roleCode = errorOf(replies[2 * i + 1], AtspiRequestKind::attribute);
    if (stateCode == AXError::cannotComplete || roleCode == AXError::cannotComplete) {
      return fail(AXError::cannotComplete);
    }
    if (stateCode != AXError::success) continue;
    const auto states = readStates(replies[2 * i].message.get());
    if (!states || !states->has(AtspiState::showing)) continue;
    const uint32_t role =
        roleCode == AXError::success ? readUint(replies[2 * i + 1].message.get()).value_or(0) : 0;
    if (isTableHeader(role)) continue;
    showing.push_back(std::move(children[i]));
    isCell.push_back(role == AtspiRole::tableCell);
  }
  return rowsAmong(std::move(showing), isCell);
}

AXResult<std::vector<AXElement>> AtspiVisibleRows::rowsAmong(std::vector<AXElement> showing,
                                                             const std::vector<bool>& isCell) {
  std::vector<AtspiBus::Call> calls;
  for (std::size_t i = 0; i < showing.size(); ++i) {
    if (!isCell[i]) continue;
    calls.push_back(connections_.extentsCall(showing[i]));
    calls.push_back(connections_.getProperty(showing[i], accessibleInterface, "Name"));
  }
  auto replies = connections_.send(std::move(calls));
  std::vector<AtspiTableChild> described(showing.size());
  std::vector<std::optional<AtspiExtents>> read(showing.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < showing.size(); ++i) {
    auto& child = described[i];
    child.showing = true;
    child.role = isCell[i] ? AtspiRole::tableCell : AtspiRole::tableRow;
    if (!isCell[i]) continue;
    auto& extents = replies[next++];
    auto& name = replies[next++];
    for (const auto* reply : {&extents, &name}) {
      if (errorOf(*reply, AtspiRequestKind::attribute) == AXError::cannotComplete) {
        return fail(AXError::cannotComplete);
      }
    }
    if (extents.ok()) {
      read[i] = readExtents(extents.message.get());
      if (read[i]) child.frame = frameOf(*read[i]);
      if (child.frame) child.frame = scaled(*child.frame, applications_.scaleOf(showing[i].bus));
    }
    if (name.ok()) child.name = readVariantString(name.message.get()).value_or("");
  }
  std::vector<AXElement> rows;
  for (std::size_t index : visibleRowIndexes(described)) {
    if (isCell[index]) scanCache_.rememberRowCell(showing[index], read[index]);
    rows.push_back(std::move(showing[index]));
  }
  return rows;
}

}  // namespace glintkey
