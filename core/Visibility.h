#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/Candidate.h"
#include "core/Geometry.h"
#include "core/Hashing.h"
#include "core/Identifiers.h"
#include "core/Records.h"
#include "core/WindowSnapshot.h"

namespace glintkey {

/// A status item left out because another process reported one with exactly
/// the same frame.
struct StatusItemDuplicate {
  /// The shared frame.
  GlobalRect frame;
  /// Owner of the item that stays.
  PID kept{0};
  /// Owner of the item removed.
  PID dropped{0};

  bool operator==(const StatusItemDuplicate&) const = default;
};

/// What survives the visibility filter, in input order, and the status items
/// it removed as duplicates.
template <typename Target>
struct VisibleCandidates {
  std::vector<Candidate<Target>> candidates;
  std::vector<StatusItemDuplicate> droppedStatusItems;

  bool operator==(const VisibleCandidates&) const = default;
};

/// Whether a rectangle is entirely hidden behind a single occluding window in
/// front of one root's home window. Holds its own copy of those windows'
/// bounds, so it is cheap to call and safe to use on any thread.
class CoverTest {
 public:
  CoverTest() = default;
  explicit CoverTest(std::vector<GlobalRect> covers) : covers_(std::move(covers)) {}

  /// True when `rect` has an area and one collected window contains it,
  /// edges included. Several windows that only together hide it do not.
  bool operator()(const GlobalRect& rect) const;

  /// The bounds of the windows that can cover, front to back.
  const std::vector<GlobalRect>& covers() const { return covers_; }

 private:
  std::vector<GlobalRect> covers_;
};

/// Visibility decided from the window snapshot alone, without accessibility
/// reads.
namespace Visibility {

/// Walking front to back, the first window that contains `point` (half-open)
/// decides: a home window of (`surface`, `pid`) makes it visible whatever its
/// opacity, an occluding window hides it. A point no window decides is not
/// visible.
///
/// Home windows: `window(id)` and `popup(id)` the window with that number; `menuBar` any
/// menu-bar-layer window; `statusItem` any status-layer window; `dock` a
/// Dock-layer window owned by `pid`.
bool isVisible(GlobalPoint point, const Surface& surface, PID pid, const WindowSnapshot& snapshot,
               PID selfPID);

/// The cover test for one root: collects the occluding windows in front of
/// the first home window of (`surface`, `pid`), or every occluding window
/// when there is no home window.
CoverTest coverTest(const Surface& surface, PID pid, const WindowSnapshot& snapshot, PID selfPID);

namespace detail {
/// What the filter needs of one candidate.
struct FilterItem {
  PID pid{0};
  Surface surface;
  GlobalRect frame;
};
/// Positions of the items that stay, ascending, and the dropped status items.
struct Selection {
  std::vector<std::size_t> kept;
  std::vector<StatusItemDuplicate> droppedStatusItems;
};
Selection select(std::span<const FilterItem> items, const WindowSnapshot& snapshot,
                 std::span<const Display> displays, PID selfPID, std::optional<PID> controlCenter);
}  // namespace detail

/// The final pass over a scan's candidates, keeping input order:
///
/// 1. A candidate stays when its hit point lies on a display (half-open) and
///    passes `isVisible` for its surface and pid.
/// 2. Status items with exactly equal frames are one item: the one not owned
///    by `controlCenter` wins, then the lower pid, then the earlier one; each
///    other one is left out and recorded as a `StatusItemDuplicate`.
/// 3. Any other candidate repeating the pid and exact frame of an earlier
///    kept non-status candidate (one element reached twice) is left out
///    without a record.
template <typename Target>
VisibleCandidates<Target> filter(const std::vector<Candidate<Target>>& candidates,
                                 const WindowSnapshot& snapshot, std::span<const Display> displays,
                                 PID selfPID, std::optional<PID> controlCenter) {
  std::vector<detail::FilterItem> items;
  items.reserve(candidates.size());
  for (const Candidate<Target>& c : candidates) items.push_back({c.pid, c.surface, c.frame});
  detail::Selection selection = detail::select(items, snapshot, displays, selfPID, controlCenter);

  VisibleCandidates<Target> result;
  result.candidates.reserve(selection.kept.size());
  for (std::size_t index : selection.kept) result.candidates.push_back(candidates[index]);
  result.droppedStatusItems = std::move(selection.droppedStatusItems);
  return result;
}

}  // namespace Visibility
}  // namespace glintkey

template <>
struct std::hash<glintkey::StatusItemDuplicate> {
  std::size_t operator()(const glintkey::StatusItemDuplicate& d) const {
    return glintkey::hashAll(d.frame, d.kept, d.dropped);
  }
};
