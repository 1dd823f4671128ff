#include "core/Visibility.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/WindowInfo.h"

namespace glintkey {
namespace {

/// Which windows are home to one (surface, pid): resolved once per candidate
/// or root instead of visiting the surface for every window.
struct Home {
  enum class Kind : uint8_t { window, layer, dockOf };
  Kind kind = Kind::window;
  WindowID id{0};
  int64_t layer = 0;
  PID owner{0};

  static Home of(const Surface& surface, PID pid) {
    struct Visitor {
      PID pid;
      Home operator()(const Surface::Window& w) const { return {.kind = Kind::window, .id = w.id}; }
      Home operator()(const Surface::MenuBar&) const {
        return {.kind = Kind::layer, .layer = WindowLayer::mainMenu};
      }
      Home operator()(const Surface::StatusItem&) const {
        return {.kind = Kind::layer, .layer = WindowLayer::status};
      }
      Home operator()(const Surface::Dock&) const {
        return {.kind = Kind::dockOf, .layer = WindowLayer::dock, .owner = pid};
      }
      Home operator()(const Surface::Popup& p) const { return {.kind = Kind::window, .id = p.id}; }
    };
    return std::visit(Visitor{pid}, surface.value);
  }

  bool includes(const WindowInfo& w) const {
    switch (kind) {
      case Kind::window:
        return w.id == id;
      case Kind::layer:
        return w.layer == layer;
      case Kind::dockOf:
        return w.layer == layer && w.owner == owner;
    }
    return false;
  }
};

/// The point test over a snapshot; `occludes[i]` caches whether window i can
/// hide anything, so a filter pass computes it once per window, not once per
/// window and candidate.
template <typename Occludes>
bool visibleAt(GlobalPoint point, const Home& home, const std::vector<WindowInfo>& windows,
               Occludes occludes) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const WindowInfo& w = windows[i];
    if (!w.bounds.contains(point)) continue;
    // A home window decides through containment alone; its opacity does not matter.
    if (home.includes(w)) return true;
    if (occludes(i)) return false;
  }
  return false;
}

bool onSomeDisplay(GlobalPoint point, std::span<const Display> displays) {
  for (const Display& d : displays) {
    if (d.bounds.contains(point)) return true;
  }
  return false;
}

/// Two candidates with equal keys are the same element reached twice.
struct DedupeKey {
  PID pid;
  GlobalRect frame;
  bool operator==(const DedupeKey&) const = default;
};
struct DedupeKeyHash {
  std::size_t operator()(const DedupeKey& k) const { return hashAll(k.pid, k.frame); }
};

/// The item a group of equal-framed status items keeps.
struct StatusGroup {
  std::size_t keptItem = 0;
  PID keptPID{0};
  bool keptIsControlCenter = false;
};

}  // namespace

bool CoverTest::operator()(const GlobalRect& rect) const {
  if (rect.isEmpty()) return false;
  for (const GlobalRect& cover : covers_) {
    if (cover.contains(rect)) return true;
  }
  return false;
}

namespace Visibility {

bool isVisible(GlobalPoint point, const Surface& surface, PID pid, const WindowSnapshot& snapshot,
               PID selfPID) {
  const auto& windows = snapshot.windows;
  return visibleAt(point, Home::of(surface, pid), windows,
                   [&](std::size_t i) { return windows[i].occludes(selfPID); });
}

CoverTest coverTest(const Surface& surface, PID pid, const WindowSnapshot& snapshot, PID selfPID) {
  const Home home = Home::of(surface, pid);
  std::vector<GlobalRect> covers;
  for (const WindowInfo& w : snapshot.windows) {
    // Only what lies in front of the home window can hide its elements.
    if (home.includes(w)) break;
    if (w.occludes(selfPID)) covers.push_back(w.bounds);
  }
  return CoverTest(std::move(covers));
}

namespace detail {

Selection select(std::span<const FilterItem> items, const WindowSnapshot& snapshot,
                 std::span<const Display> displays, PID selfPID, std::optional<PID> controlCenter) {
  const auto& windows = snapshot.windows;
  std::vector<bool> occluding(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) occluding[i] = windows[i].occludes(selfPID);
  const auto occludes = [&occluding](std::size_t i) { return occluding[i]; };

  // Visibility pass, then grouping of the status items that stayed by their
  // exact frame. Group membership is recorded per item rather than looked up
  // again later: a frame that never compares equal (NaN) makes a group of its
  // own and must still find it in the output pass.
  std::vector<std::size_t> stayed;
  std::vector<std::size_t> groupOf(items.size(), 0);
  std::vector<StatusGroup> groups;
  std::unordered_map<GlobalRect, std::size_t> groupByFrame;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const FilterItem& item = items[i];
    const GlobalPoint hit = item.frame.center();
    if (!onSomeDisplay(hit, displays)) continue;
    if (!visibleAt(hit, Home::of(item.surface, item.pid), windows, occludes)) continue;
    stayed.push_back(i);

    if (!std::holds_alternative<Surface::StatusItem>(item.surface.value)) continue;
    const bool isControlCenter = controlCenter && item.pid == *controlCenter;
    const auto [it, isNew] = groupByFrame.try_emplace(item.frame, groups.size());
    if (isNew) {
      groupOf[i] = groups.size();
      groups.push_back({i, item.pid, isControlCenter});
      continue;
    }
    groupOf[i] = it->second;
    StatusGroup& group = groups[it->second];
    // Items come in list order, so only a strictly better owner replaces the
    // kept one; ties keep the earlier item.
    const bool better =
        group.keptIsControlCenter != isControlCenter ? group.keptIsControlCenter : item.pid < group.keptPID;
    if (better) group = {i, item.pid, isControlCenter};
  }

  Selection selection;
  selection.kept.reserve(stayed.size());
  std::unordered_set<DedupeKey, DedupeKeyHash> seen;
  for (std::size_t i : stayed) {
    const FilterItem& item = items[i];
    if (std::holds_alternative<Surface::StatusItem>(item.surface.value)) {
      const StatusGroup& group = groups[groupOf[i]];
      if (group.keptItem == i) {
        selection.kept.push_back(i);
      } else {
        selection.droppedStatusItems.push_back({item.frame, group.keptPID, item.pid});
      }
      continue;
    }
    if (seen.insert({item.pid, item.frame}).second) selection.kept.push_back(i);
  }
  return selection;
}

}  // namespace detail
}  // namespace Visibility
}  // namespace glintkey
