#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "app/scan/Lanes.h"
#include "app/scan/ScanReports.h"
#include "core/ElementReader.h"
#include "core/Geometry.h"
#include "core/HintConfig.h"
#include "core/Identifiers.h"
#include "core/Records.h"
#include "core/ScanPlan.h"
#include "core/Traversal.h"
#include "core/WindowSnapshot.h"
#include "platform/Accessibility.h"

namespace glintkey {

class AXReader;

/// The one deadline of a scan: a monotonic instant, and the scan's
/// cancellation, which makes it pass at once.
struct ScanDeadline {
  using Clock = std::chrono::steady_clock;
  Clock::time_point at = Clock::time_point::max();
  std::stop_token cancellation;

  bool passed() const { return cancellation.stop_requested() || Clock::now() >= at; }
};

/// Reads one application in one scan: finds its roots (menu bar, exposed
/// windows, status items, Dock, open popups), walks each, keeps every element found in a
/// numbered slot and hands back one candidate per slot. Lives as long as a
/// candidate's `ElementRef` names it, so that acting later reaches the very
/// element that was read (pressing a slot is app/press's `performOnSlot`,
/// over what the probe exposes here).
///
/// Bound to one lane: every operation runs there, with that lane's
/// accessibility context, so two operations of one probe never overlap.
class AppProbe : public std::enable_shared_from_this<AppProbe> {
 public:
  /// One kept element.
  struct Slot {
    AXElement element;
    /// The accessible window of the root it was found under; none for the
    /// menu bar, status items and Dock.
    std::optional<AXElement> window;
    Surface surface;
    /// The centre of its visible frame.
    GlobalPoint hitPoint;
    ElementContent content = ElementContent::native;
    /// Its role as read, for reports and tools.
    std::string role;
    bool operator==(const Slot&) const = default;
  };

  /// Makes the probe; reads nothing (the application element is looked up
  /// on the lane when the harvest starts).
  static std::shared_ptr<AppProbe> make(PID pid, Lane& lane, HintConfig config);

  PID pid() const { return pid_; }
  Lane& lane() const { return *lane_; }
  const HintConfig& config() const { return config_; }
  /// Empty until the harvest has looked it up.
  const AXElement& applicationElement() const { return app_; }
  const std::vector<Slot>& slots() const { return slots_; }

  /// Reads the application as `entry` plans it, under `deadline`. Runs on
  /// the probe's lane with that lane's context; runs once.
  AppHarvest harvest(Accessibility& accessibility, const AppScan& entry, const WindowSnapshot& snapshot,
                     std::span<const Display> displays, PID selfPID, const ScanDeadline& deadline);

 private:
  AppProbe(PID pid, Lane& lane, HintConfig config) : pid_(pid), lane_(&lane), config_(std::move(config)) {}

  struct Opener;
  struct Root;
  struct Roots;
  struct Walk;
  struct Pass;

  /// Tells whether the application is worth reading: a liveness read first,
  /// so that one that does not answer costs one timeout rather than one per
  /// root. Sets `stats.stop` when it is not.
  bool answers(const Pass& pass, AXReader& reader, AppScanStats& stats);
  /// The roots `pass.entry` plans, in walking order, and the popups that are
  /// accessible windows of their own. Sets `stats.stop` when a read ends it.
  Roots findRoots(const Pass& pass, AXReader& reader, AppScanStats& stats);
  /// Walks `roots` in order until `until` passes, starting from `stop` (a
  /// stop set before the walks leaves every root unwalked).
  Walk walkRoots(const Pass& pass, const std::vector<Root>& roots, AXReader& reader,
                 const ScanDeadline& until, std::optional<StopReason> stop);
  /// Walks `roots` again while the application is still publishing its web
  /// content, and hands back the walk that stands: the last whole one.
  Walk waitForWebContent(const Pass& pass, const std::vector<Root>& roots, Walk walk);
  /// Makes `walk` the probe's slots and the result's candidates and figures;
  /// hands back its openers.
  std::vector<Opener> adopt(Walk walk, AppHarvest& result);
  /// Keeps `found` in a new slot of `slots` and hands out its candidate
  /// with `frame` into `candidates`; `slots` ends up as the probe's slots.
  /// `scrollable` keeps a scrollable area, for the scroll mode.
  void keep(const Found<AXElement>& found, const std::optional<AXElement>& window, const Surface& surface,
            const GlobalRect& frame, std::vector<Slot>& slots, std::vector<Candidate<ElementRef>>& candidates,
            bool scrollable = false);
  /// Reads the items of the application's open popups: through the
  /// accessible windows that are popups, else through `openers`, the
  /// elements found in its windows that may have opened one.
  void harvestPopups(const Pass& pass, const std::vector<std::pair<WindowInfo, AXElement>>& popupWindows,
                     std::vector<Opener> openers, AppHarvest& result);
  /// Walks the popups that are accessible windows of their own; marks in
  /// `shown` the popups that showed an item.
  void walkPopupWindows(const Pass& pass, AXReader& reader, const RoleTable& roles,
                        const std::vector<std::pair<WindowInfo, AXElement>>& popupWindows,
                        std::vector<bool>& shown, AppHarvest& result);
  /// Asks the openers next to a popup that shows nothing yet for their
  /// children, nearest first, and keeps what lies on a popup.
  void askOpeners(const Pass& pass, AXReader& reader, const RoleTable& roles, std::vector<Opener> openers,
                  std::vector<bool>& shown, AppHarvest& result);

  PID pid_;
  Lane* lane_;
  HintConfig config_;
  AXElement app_;
  std::vector<Slot> slots_;
};

}  // namespace glintkey
