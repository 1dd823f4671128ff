#include "platform/atspi/AtspiVisibleRows.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/atspi/AtspiGeometry.h"
#include "platform/atspi/AtspiProtocol.h"
#include "platform/atspi/AtspiReplies.h"
#include "platform/atspi/AtspiRole.h"
#include "platform/atspi/AtspiRows.h"

namespace glintkey {

using namespace atspi;

namespace {

/// Coordinates relative to the window, for toolkits that know no others.
constexpr uint32_t windowCoordinates = 1;
/// The object a reference names when it names none.
constexpr std::string_view nullPath = "/org/a11y/atspi/null";

std::optional<int32_t> readVariantInt(sd_bus_message* m) {
  int32_t value = 0;
  if (sd_bus_message_read(m, "v", "i", &value) < 0) return std::nullopt;
  return value;
}

std::optional<AXElement> readObjectRef(sd_bus_message* m) {
  const char* bus = nullptr;
  const char* path = nullptr;
  if (sd_bus_message_read(m, "(so)", &bus, &path) < 0 || !bus || !path) return std::nullopt;
  return AXElement{bus, path};
}

}  // namespace

AXResult<std::vector<AXElement>> AtspiVisibleRows::of(const AXElement& table) {
  // What the table is, in one round trip: a table that makes its cells on
  // demand, or one with many rows, is never asked for all its children or
  // for a query over them, which cost the whole table however little of it
  // is on screen.
  const bool windowRelative = applications_.toolkitOf(table.bus).windowRelative;
  const uint32_t coordinates = windowRelative ? windowCoordinates : screenCoordinates;
  std::vector<AtspiBus::Call> calls;
  calls.push_back(connections_.call(table, accessibleInterface, "GetState"));
  calls.push_back(connections_.getProperty(table, accessibleInterface, "ChildCount"));
  auto extentsCall = connections_.call(table, componentInterface, "GetExtents");
  if (extentsCall.message) sd_bus_message_append(extentsCall.message.get(), "u", coordinates);
  calls.push_back(std::move(extentsCall));
  auto replies = connections_.send(std::move(calls));
  for (const auto& reply : replies) {
    const int32_t code = errorOf(reply, AtspiRequestKind::attribute);
    if (code == AXError::cannotComplete || code == AXError::invalidUIElement) return fail(code);
  }
  const auto states = replies[0].ok() ? readStates(replies[0].message.get()) : std::nullopt;
  const auto count = replies[1].ok() ? readVariantInt(replies[1].message.get()) : std::nullopt;
  const auto extents = replies[2].ok() ? readExtents(replies[2].message.get()) : std::nullopt;
  const bool manages = states && states->has(AtspiState::managesDescendants);
  // Children made on demand are not fetched with the object cache.
  if (!manages && count && *count > maxListedChildren) scanCache_.metLongList(table.bus);
  if (manages || (count && *count > maxListedChildren)) {
    // Without extents there is nowhere to look.
    if (!extents) return std::vector<AXElement>{};
    return byHitTests(table, *extents, coordinates);
  }
  if (count && *count == 0) return std::vector<AXElement>{};
  if (windowRelative) return ofUnshowingToolkit(table);

  auto collected = byCollection(table);
  if (!collected) return fail(collected.error());
  if (*collected) return std::move(**collected);

  // An application without collection queries: every child's states.
  auto reply = connections_.sendOne(connections_.call(table, accessibleInterface, "GetChildren"));
  const int32_t code = errorOf(reply, AtspiRequestKind::attribute);
  if (code == AXError::noValue) return std::vector<AXElement>{};
  if (code != AXError::success) return fail(code);
  auto children = readObjectRefs(reply.message.get());
  if (!children) return std::vector<AXElement>{};
  return amongChildren(std::move(*children));
}

AXResult<std::optional<std::vector<AXElement>>> AtspiVisibleRows::byCollection(const AXElement& table) {
  // Collection queries answer which children are showing and which of
  // those are cells or headers; only the showing ones are asked anything
  // more.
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
    // were unknown; the plain children tell whether it is.
    if (code == AXError::invalidUIElement) continue;
    if (failsWholeCall(code)) return fail(code);
    if (code == AXError::success) found[i] = readObjectRefs(replies[i].message.get());
  }
  if (!found[0] || !found[1] || !found[2]) return std::optional<std::vector<AXElement>>{};
  const std::unordered_set<AXElement> cellSet(found[1]->begin(), found[1]->end());
  const std::unordered_set<AXElement> headerSet(found[2]->begin(), found[2]->end());
  std::vector<AXElement> shown;
  std::vector<bool> isCell;
  for (auto& child : *found[0]) {
    if (headerSet.contains(child)) continue;
    isCell.push_back(cellSet.contains(child));
    shown.push_back(std::move(child));
  }
  auto rows = rowsAmong(std::move(shown), isCell);
  if (!rows) return fail(rows.error());
  return std::optional<std::vector<AXElement>>(std::move(rows).value());
}

AXResult<std::vector<AXElement>> AtspiVisibleRows::byHitTests(const AXElement& table,
                                                              const AtspiExtents& extents,
                                                              uint32_t coordinates) {
  if (extents.width <= 0 || extents.height <= 0 || extents.x == offscreenCoordinate ||
      extents.y == offscreenCoordinate)
    return std::vector<AXElement>{};
  // One column a little inside the left edge, points a few pixels apart
  // from top to bottom: every row on screen is hit at least once, rows
  // scrolled away never are. The number of calls follows the height on
  // screen, not the length of the table.
  const int32_t probes = std::min<int32_t>(maxProbes, std::max<int32_t>(1, extents.height / probeStep));
  const double step = static_cast<double>(extents.height) / probes;
  std::vector<int32_t> ys;
  for (int32_t k = 0; k < probes; ++k) ys.push_back(static_cast<int32_t>(extents.y + step * k + step / 2));
  std::vector<AXElement> hit;
  std::vector<int32_t> hitY;
  std::unordered_set<AXElement> seen;
  const auto take = [&](std::vector<AtspiBus::Reply>& answers, const std::vector<int32_t>& at) -> bool {
    for (std::size_t k = 0; k < answers.size(); ++k) {
      const int32_t code = errorOf(answers[k], AtspiRequestKind::attribute);
      if (code == AXError::cannotComplete) return false;
      if (code != AXError::success) continue;
      auto element = readObjectRef(answers[k].message.get());
      // A point on no child answers the null object.
      if (!element || element->path == nullPath || element->bus.empty() || element->path == table.path)
        continue;
      if (seen.insert(*element).second) {
        hit.push_back(std::move(*element));
        hitY.push_back(at[k]);
      }
    }
    return true;
  };
  std::vector<AtspiBus::Call> calls;
  std::vector<AtspiBus::Reply> replies;
  // A column a little inside the left edge; where that hits nothing (Qt
  // answers no element over a table's row numbers), one further in.
  const int32_t insets[] = {std::min<int32_t>(8, extents.width / 2), std::min<int32_t>(64, extents.width / 2),
                            extents.width / 4};
  for (const int32_t inset : insets) {
    calls.clear();
    for (const int32_t y : ys) {
      auto c = connections_.call(table, componentInterface, "GetAccessibleAtPoint");
      if (c.message) sd_bus_message_append(c.message.get(), "iiu", extents.x + inset, y, coordinates);
      calls.push_back(std::move(c));
    }
    replies = connections_.send(std::move(calls));
    if (!take(replies, ys)) return fail(AXError::cannotComplete);
    if (!hit.empty()) break;
  }
  // Their roles tell headers from cells; a row header (a table with row
  // numbers down its left edge) is looked past, once, to its row's first
  // cell. Cells that share a row stand for it once.
  std::vector<uint32_t> roles;
  std::size_t known = 0;
  for (int pass = 0; pass < 2 && known < hit.size(); ++pass) {
    calls.clear();
    for (std::size_t i = known; i < hit.size(); ++i) {
      calls.push_back(connections_.call(hit[i], accessibleInterface, "GetRole"));
      auto extentsOf = connections_.call(hit[i], componentInterface, "GetExtents");
      if (extentsOf.message) sd_bus_message_append(extentsOf.message.get(), "u", coordinates);
      calls.push_back(std::move(extentsOf));
    }
    replies = connections_.send(std::move(calls));
    std::vector<AtspiBus::Call> beyond;
    std::vector<int32_t> beyondY;
    const std::size_t asked = hit.size();
    for (std::size_t i = known; i < asked; ++i) {
      auto& roleReply = replies[2 * (i - known)];
      auto& extentsReply = replies[2 * (i - known) + 1];
      const int32_t code = errorOf(roleReply, AtspiRequestKind::attribute);
      if (code == AXError::cannotComplete) return fail(code);
      const uint32_t role = code == AXError::success ? readUint(roleReply.message.get()).value_or(0) : 0;
      roles.push_back(code == AXError::success ? role : 0);
      if (pass > 0 || !isTableHeader(role) || !extentsReply.ok()) continue;
      const auto header = readExtents(extentsReply.message.get());
      if (!header || header->width <= 0) continue;
      const int32_t pastX = header->x + header->width + 2;
      if (pastX >= extents.x + extents.width) continue;
      auto c = connections_.call(table, componentInterface, "GetAccessibleAtPoint");
      if (c.message) sd_bus_message_append(c.message.get(), "iiu", pastX, hitY[i], coordinates);
      beyond.push_back(std::move(c));
      beyondY.push_back(hitY[i]);
    }
    known = asked;
    if (beyond.empty()) break;
    auto past = connections_.send(std::move(beyond));
    if (!take(past, beyondY)) return fail(AXError::cannotComplete);
  }
  std::vector<AXElement> shown;
  std::vector<bool> isCell;
  for (std::size_t i = 0; i < roles.size(); ++i) {
    if (roles[i] == 0 || isTableHeader(roles[i])) continue;
    shown.push_back(std::move(hit[i]));
    isCell.push_back(roles[i] == AtspiRole::tableCell);
  }
  return rowsAmong(std::move(shown), isCell);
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

AXResult<std::vector<AtspiVisibleRows::AtIndex>> AtspiVisibleRows::childrenAt(
    const AXElement& parent, const std::vector<int32_t>& indexes, bool withExtents) {
  std::vector<AtspiBus::Call> calls;
  for (const int32_t index : indexes) {
    auto c = connections_.call(parent, accessibleInterface, "GetChildAtIndex");
    if (c.message) sd_bus_message_append(c.message.get(), "i", index);
    calls.push_back(std::move(c));
  }
  auto replies = connections_.send(std::move(calls));
  std::vector<AtIndex> found(indexes.size());
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const int32_t code = errorOf(replies[i], AtspiRequestKind::attribute);
    if (code == AXError::cannotComplete) return fail(code);
    if (code != AXError::success) continue;
    auto child = readObjectRef(replies[i].message.get());
    if (child && child->path != nullPath && !child->bus.empty()) found[i].child = std::move(child);
  }
  if (!withExtents) return found;
  calls.clear();
  std::vector<std::size_t> asked;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!found[i].child) continue;
    asked.push_back(i);
    calls.push_back(connections_.extentsCall(*found[i].child));
  }
  replies = connections_.send(std::move(calls));
  for (std::size_t k = 0; k < replies.size(); ++k) {
    const int32_t code = errorOf(replies[k], AtspiRequestKind::attribute);
    if (code == AXError::cannotComplete) return fail(code);
    if (code == AXError::success) found[asked[k]].extents = readExtents(replies[k].message.get());
  }
  return found;
}

AXResult<std::vector<AXElement>> AtspiVisibleRows::readStretch(const AXElement& parent, int32_t firstSeen,
                                                               int32_t lastSeen,
                                                               const std::map<int32_t, AtIndex>& sampled) {
  std::vector<int32_t> indexes;
  for (int32_t index = firstSeen; index <= lastSeen && index - firstSeen < maxRangeRead; ++index)
    indexes.push_back(index);
  std::vector<AXElement> children;
  std::vector<int32_t> unread;
  std::unordered_map<int32_t, AXElement> known;
  for (const auto& [index, at] : sampled) {
    if (at.child) known.emplace(index, *at.child);
  }
  for (const int32_t index : indexes) {
    if (!known.contains(index)) unread.push_back(index);
  }
  auto read = childrenAt(parent, unread, false);
  if (!read) return fail(read.error());
  std::size_t next = 0;
  for (const int32_t index : indexes) {
    if (const auto found = known.find(index); found != known.end()) {
      children.push_back(found->second);
      continue;
    }
    const auto& at = (*read)[next++];
    if (at.child) children.push_back(*at.child);
  }
  return children;
}

AXResult<std::optional<std::vector<AXElement>>> AtspiVisibleRows::amongMany(
    const AXElement& parent, int32_t count, std::optional<AtspiExtents> area) {
  using Found = std::optional<std::vector<AXElement>>;
  if (count <= 0) return Found(std::vector<AXElement>{});
  // The parent's extents: a child outside them is not on screen.
  if (!area) {
    auto parentExtents = connections_.sendOne(connections_.extentsCall(parent));
    if (errorOf(parentExtents, AtspiRequestKind::attribute) == AXError::cannotComplete)
      return fail(AXError::cannotComplete);
    if (parentExtents.ok()) area = readExtents(parentExtents.message.get());
  }
  // A sample is seen when it has a place (scrolled-away children have
  // none in some toolkits) that meets the parent's extents.
  const auto seen = [&](const AtIndex& at) {
    if (!at.child || !at.extents) return false;
    const auto frame = frameOf(*at.extents);
    if (!frame || frame->width <= 0 || frame->height <= 0) return false;
    if (!area || !frameOf(*area)) return true;
    return frame->x < area->x + area->width && frame->x + frame->width > area->x &&
           frame->y < area->y + area->height && frame->y + frame->height > area->y;
  };
  // Samples spread evenly; while none is seen, twice as dense. Listing
  // one child costs these toolkits a walk of the whole list, so every
  // child asked counts: few samples, then the edges of the stretch seen
  // are found by halving, and only that stretch is read.
  std::map<int32_t, AtIndex> sampled;
  // In 64 bits: a count may be the largest there is.
  int64_t spacing = std::max<int64_t>(1, (int64_t{count} + initialSamples - 1) / initialSamples);
  int32_t first = 0;
  const auto anySeen = [&] {
    return std::any_of(sampled.begin(), sampled.end(), [&](const auto& entry) { return seen(entry.second); });
  };
  while (static_cast<int32_t>(sampled.size()) < maxSamples) {
    std::vector<int32_t> indexes;
    for (int64_t index = first; index < count; index += spacing) {
      if (!sampled.contains(static_cast<int32_t>(index))) indexes.push_back(static_cast<int32_t>(index));
    }
    if (!sampled.contains(count - 1)) indexes.push_back(count - 1);
    auto read = childrenAt(parent, indexes, true);
    if (!read) return fail(read.error());
    for (std::size_t k = 0; k < indexes.size(); ++k)
      sampled.insert_or_assign(indexes[k], std::move((*read)[k]));
    if (anySeen() || spacing == 1) break;
    first = static_cast<int32_t>(spacing / 2);
    spacing = std::max<int64_t>(1, spacing / 2);
  }
  // No child listed by index at all: the application lists them only
  // whole, and its list is read so.
  if (std::none_of(sampled.begin(), sampled.end(),
                   [](const auto& entry) { return entry.second.child.has_value(); }))
    return std::optional<std::vector<AXElement>>{};
  if (!anySeen()) return std::optional<std::vector<AXElement>>(std::vector<AXElement>{});
  int32_t firstSeen = count;
  int32_t lastSeen = -1;
  for (const auto& [index, at] : sampled) {
    if (!seen(at)) continue;
    firstSeen = std::min(firstSeen, index);
    lastSeen = std::max(lastSeen, index);
  }
  // The unseen samples around the stretch; between each and its edge of
  // the stretch, halving finds where the seen children begin and end.
  int32_t below = -1;
  int32_t above = count;
  for (const auto& [index, at] : sampled) {
    if (index < firstSeen) below = index;
    if (index > lastSeen && above == count) above = index;
  }
  while (int64_t{firstSeen} - below > 1 || int64_t{above} - lastSeen > 1) {
    std::vector<int32_t> probes;
    const auto low = static_cast<int32_t>(below + (int64_t{firstSeen} - below) / 2);
    const auto high = static_cast<int32_t>(lastSeen + (int64_t{above} - lastSeen + 1) / 2);
    const bool lowAsked = int64_t{firstSeen} - below > 1;
    const bool highAsked = int64_t{above} - lastSeen > 1;
    if (lowAsked) probes.push_back(low);
    if (highAsked) probes.push_back(high);
    auto read = childrenAt(parent, probes, true);
    if (!read) return fail(read.error());
    std::size_t k = 0;
    if (lowAsked) {
      const bool shown = seen((*read)[k]);
      sampled.insert_or_assign(low, std::move((*read)[k++]));
      (shown ? firstSeen : below) = low;
    }
    if (highAsked) {
      const bool shown = seen((*read)[k]);
      sampled.insert_or_assign(high, std::move((*read)[k]));
      (shown ? lastSeen : above) = high;
    }
  }
  auto children = readStretch(parent, firstSeen, lastSeen, sampled);
  if (!children) return fail(children.error());
  return Found(std::move(children).value());
}

AXResult<std::optional<std::vector<AXElement>>> AtspiVisibleRows::amongManyByFrames(
    const AXElement& parent, int32_t count, const AtspiExtents& area) {
  using Found = std::optional<std::vector<AXElement>>;
  if (count <= 0 || area.width <= 0 || area.height <= 0) return Found(std::vector<AXElement>{});
  std::map<int32_t, AtIndex> known;
  const auto ask = [&](const std::vector<int32_t>& indexes) -> int32_t {
    auto read = childrenAt(parent, indexes, true);
    if (!read) return read.error();
    for (std::size_t k = 0; k < indexes.size(); ++k)
      known.insert_or_assign(indexes[k], std::move((*read)[k]));
    return AXError::success;
  };
  // Samples: their tops never go up in layout order.
  std::vector<int32_t> samples;
  const int64_t spacing = std::max<int64_t>(1, (int64_t{count} + initialSamples - 1) / initialSamples);
  for (int64_t index = 0; index < count; index += spacing) samples.push_back(static_cast<int32_t>(index));
  if (samples.back() != count - 1) samples.push_back(count - 1);
  if (const int32_t code = ask(samples); code != AXError::success) return fail(code);
  std::optional<int32_t> lastTop;
  for (const int32_t index : samples) {
    const auto& at = known.at(index);
    if (!at.extents || at.extents->width <= 0 || at.extents->height <= 0) continue;
    if (lastTop && at.extents->y < *lastTop) return Found{};
    lastTop = at.extents->y;
  }
  // Bisection: the first child whose bottom lies below the area's top,
  // and the first whose top lies below its bottom. Children without a
  // place count as above the area.
  const int32_t top = area.y;
  const int32_t bottom = area.y + area.height;
  const auto endsBelow = [&](int32_t index, int32_t line) {
    const auto& at = known.at(index);
    if (!at.extents || at.extents->width <= 0 || at.extents->height <= 0) return false;
    return at.extents->y + at.extents->height > line;
  };
  const auto startsBelow = [&](int32_t index, int32_t line) {
    const auto& at = known.at(index);
    if (!at.extents || at.extents->width <= 0 || at.extents->height <= 0) return false;
    return at.extents->y >= line;
  };
  int32_t lowA = -1, highA = count;  // endsBelow(top): false at lowA, true at highA
  int32_t lowB = -1, highB = count;  // startsBelow(bottom)
  for (const int32_t index : samples) {
    if (endsBelow(index, top)) {
      highA = std::min(highA, index);
    } else if (index < highA) {
      lowA = std::max(lowA, index);
    }
    if (startsBelow(index, bottom)) {
      highB = std::min(highB, index);
    } else if (index < highB) {
      lowB = std::max(lowB, index);
    }
  }
  const auto open = [](int32_t low, int32_t high) { return int64_t{high} - low > 1; };
  while (open(lowA, highA) || open(lowB, highB)) {
    std::vector<int32_t> probes;
    const auto midA = static_cast<int32_t>(lowA + (int64_t{highA} - lowA) / 2);
    const auto midB = static_cast<int32_t>(lowB + (int64_t{highB} - lowB) / 2);
    const bool askA = open(lowA, highA);
    const bool askB = open(lowB, highB);
    if (askA) probes.push_back(midA);
    if (askB && !(askA && midB == midA)) probes.push_back(midB);
    if (const int32_t code = ask(probes); code != AXError::success) return fail(code);
    if (askA) (endsBelow(midA, top) ? highA : lowA) = midA;
    if (askB) (startsBelow(midB, bottom) ? highB : lowB) = midB;
  }
  std::vector<int32_t> unread;
  const auto last =
      static_cast<int32_t>(std::min<int64_t>(int64_t{highB} - 1, int64_t{highA} + maxRangeRead - 1));
  for (int32_t index = highA; index <= last; ++index) {
    if (!known.contains(index)) unread.push_back(index);
  }
  auto read = childrenAt(parent, unread, false);
  if (!read) return fail(read.error());
  for (std::size_t k = 0; k < unread.size(); ++k) known.insert_or_assign(unread[k], std::move((*read)[k]));
  std::vector<AXElement> children;
  for (int32_t index = highA; index <= last; ++index) {
    if (const auto& at = known.at(index); at.child) children.push_back(*at.child);
  }
  return Found(std::move(children));
}

}  // namespace glintkey
