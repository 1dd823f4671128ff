#include "app/scan/AppProbe.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app/scan/AXReader.h"
#include "core/Traversal.h"
#include "core/Visibility.h"
#include "core/WindowMatching.h"

namespace glintkey {

namespace {

/// How long a scan waits at most for web content an application is still
/// building, and how often it looks.
constexpr std::chrono::milliseconds webContentWait{1000};
constexpr std::chrono::milliseconds webContentPoll{25};

struct Root {
  std::string name;
  AXElement element;
  GlobalRect clip;
  Surface surface;
  std::optional<AXElement> window;
};

/// What reading one root attribute of the application element gave.
enum class RootRead { found, skipped, unresponsive };

RootRead readRootElement(AXReader& reader, std::string_view attribute, const AXElement& app, AXElement& out) {
  auto value = reader.copyAttribute(attribute, app);
  if (!value) return value.error() == ReadError::unresponsive ? RootRead::unresponsive : RootRead::skipped;
  if (!*value) return RootRead::skipped;
  const AXElement* element = (*value)->element();
  if (!element) return RootRead::skipped;
  out = *element;
  return RootRead::found;
}

/// Pairs the planned windows with the application's accessible windows:
/// by window number where the platform knows it, else by frame. The numbers
/// of all windows are asked together (hundreds per round trip), and that
/// ends at the deadline like every other read.
WindowMatching::Result<AXElement> matchWindows(Accessibility& ax, AXReader& reader,
                                               const std::vector<WindowInfo>& planned,
                                               const std::vector<AXElement>& axWindows,
                                               const ScanDeadline& deadline) {
  if (deadline.passed()) return {.pairs = {}, .stop = StopReason::budget};
  const auto numbers = ax.windowNumbers(axWindows);
  std::unordered_map<WindowID, AXElement> identified;
  std::vector<AXElement> unidentified;
  for (std::size_t i = 0; i < axWindows.size(); ++i) {
    const AXElement& window = axWindows[i];
    if (i >= numbers.size() || !numbers[i] || numbers[i]->raw() == 0) {
      unidentified.push_back(window);
      continue;
    }
    // A later window with the same number replaces the earlier one.
    identified.insert_or_assign(*numbers[i], window);
  }
  auto frame = [&reader](const AXElement& window) { return reader.frame(window); };
  return WindowMatching::pair(planned, identified, unidentified, frame,
                              [&deadline] { return deadline.passed(); });
}

/// Roles of elements that open a popup whose items are then their
/// descendants: menu bar items, pop-up and combo boxes, menu buttons, and the
/// items of an open menu that open a submenu.
bool opensPopups(std::string_view role) {
  return role == "AXMenuBarItem" || role == "AXPopUpButton" || role == "AXComboBox" ||
         role == "AXMenuButton" || role == "AXButton" || role == "AXMenuItem";
}

/// How far an opener may lie from its popup: toolkits put a popup next to
/// what opened it, over it, or (near a display edge) on its other side.
constexpr double kOpenerReach = 48;

/// The gap between two rectangles, 0 when they touch or overlap.
double gapBetween(const GlobalRect& a, const GlobalRect& b) {
  const double dx = std::max({0.0, a.minX() - b.maxX(), b.minX() - a.maxX()});
  const double dy = std::max({0.0, a.minY() - b.maxY(), b.minY() - a.maxY()});
  return std::hypot(dx, dy);
}

/// How well `opener` sits where a popup it opened would start: a menu hangs
/// from the bottom-left corner of its menu bar item (or stands on its
/// top-left corner near a display's bottom), a submenu starts at its item's
/// top-right corner (or, near a display's right edge, ends at its top-left
/// one). Among several openers touching a popup (a menu bar's items all
/// touch the open menu) the one whose corner meets the popup's is its
/// opener.
double cornerDistance(const GlobalRect& opener, const GlobalRect& popup) {
  const auto distance = [](double x1, double y1, double x2, double y2) {
    return std::hypot(x1 - x2, y1 - y2);
  };
  return std::min({distance(opener.minX(), opener.maxY(), popup.minX(), popup.minY()),
                   distance(opener.minX(), opener.minY(), popup.minX(), popup.maxY()),
                   distance(opener.maxX(), opener.minY(), popup.minX(), popup.minY()),
                   distance(opener.minX(), opener.minY(), popup.maxX(), popup.minY())});
}

/// The snapshot without `popups`, for walking the application's windows: a
/// popup often covers what opened it (a combo box's list lies over the box),
/// and the opener must still be found. What the popup hides is dropped by the
/// scan's final visibility filter.
WindowSnapshot withoutPopups(const WindowSnapshot& snapshot, const std::vector<WindowInfo>& popups) {
  WindowSnapshot rest;
  for (const WindowInfo& w : snapshot.windows) {
    const bool isPopup =
        std::any_of(popups.begin(), popups.end(), [&w](const WindowInfo& p) { return p.id == w.id; });
    if (!isPopup) rest.windows.push_back(w);
  }
  return rest;
}

/// Holds the scan's deadline on the lane's accessibility context for as
/// long as the harvest runs; a later action on the same lane is not bound
/// by it.
class CallDeadline {
 public:
  CallDeadline(Accessibility& ax, const ScanDeadline& deadline) : ax_(ax) {
    ax_.setCallDeadline(deadline.at);
  }
  ~CallDeadline() { ax_.setCallDeadline(std::nullopt); }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

 private:
  Accessibility& ax_;
};

}  // namespace

/// An element that may have opened one of the application's popups.
struct AppProbe::Opener {
  AXElement element;
  GlobalRect frame;
};

std::shared_ptr<AppProbe> AppProbe::make(PID pid, Lane& lane, HintConfig config) {
  return std::shared_ptr<AppProbe>(new AppProbe(pid, lane, std::move(config)));
}

AppHarvest AppProbe::harvest(Accessibility& ax, const AppScan& entry, const WindowSnapshot& snapshot,
                             std::span<const Display> displays, PID selfPID, const ScanDeadline& deadline) {
  const auto start = ScanDeadline::Clock::now();
  const GlobalRect screen = Displays::unionBounds(displays);
  AppHarvest result;
  AppScanStats& stats = result.stats;
  stats.pid = pid_;
  stats.isExtrasOnly = entry.isExtrasOnly();
  auto finish = [&]() -> AppHarvest {
    stats.candidates = static_cast<int>(result.candidates.size());
    stats.duration = ScanDeadline::Clock::now() - start;
    return std::move(result);
  };
  auto shouldStop = [&deadline] { return deadline.passed(); };
  const CallDeadline bounded(ax, deadline);
  // An application that let a whole timeout pass is unresponsive; any other
  // failed read once the deadline has passed was cut short by it, which is
  // the budget running out.
  auto stopAfterFailedRead = [&](ReadError error) -> std::optional<StopReason> {
    if (error == ReadError::unresponsive) return StopReason::unresponsive;
    if (deadline.passed()) return StopReason::budget;
    return std::nullopt;
  };

  app_ = ax.applicationElement(pid_);
  AXReader reader(ax, app_, config_.roles, shouldStop);

  if (stats.isExtrasOnly) {
    ax.setMessagingTimeout(app_, HintConfig::seconds(config_.extrasMessagingTimeout));
  } else {
    // A liveness test first, so that an application that does not answer
    // costs one timeout rather than one per root.
    if (deadline.passed()) {
      stats.stop = StopReason::budget;
      return finish();
    }
    auto role = reader.copyAttribute(AXAttribute::role, app_);
    if (!role) {
      stats.stop = stopAfterFailedRead(role.error());
      return finish();
    }
    if (!*role || !(*role)->string()) return finish();
  }

  std::vector<Root> roots;
  auto addBarRoot = [&](std::string_view attribute, std::string name, Surface surface) {
    if (deadline.passed()) {
      stats.stop = StopReason::budget;
      return;
    }
    AXElement element;
    switch (readRootElement(reader, attribute, app_, element)) {
      case RootRead::found:
        roots.push_back({std::move(name), std::move(element), screen, surface, std::nullopt});
        break;
      case RootRead::unresponsive:
        stats.stop = StopReason::unresponsive;
        break;
      case RootRead::skipped:
        if (deadline.passed()) stats.stop = StopReason::budget;
        break;
    }
  };

  if (entry.menuBar) addBarRoot(AXAttribute::menuBar, "menuBar", Surface::menuBar());

  // Popups are matched with the windows: some toolkits list an open popup
  // among the application's windows.
  std::vector<std::pair<WindowInfo, AXElement>> popupWindows;
  if ((!entry.windows.empty() || !entry.popups.empty()) && !stats.stop) {
    if (deadline.passed()) {
      stats.stop = StopReason::budget;
    } else {
      auto windows = reader.copyAttribute(AXAttribute::windows, app_);
      if (!windows) {
        stats.stop = stopAfterFailedRead(windows.error());
      } else if (windows && *windows && (*windows)->elements()) {
        std::vector<WindowInfo> planned = entry.windows;
        planned.insert(planned.end(), entry.popups.begin(), entry.popups.end());
        auto matched = matchWindows(ax, reader, planned, *(*windows)->elements(), deadline);
        stats.stop = matched.stop;
        for (auto& [info, window] : matched.pairs) {
          if (info.layer == WindowLayer::popUpMenu) {
            popupWindows.emplace_back(info, window);
            continue;
          }
          roots.push_back({"window:" + std::to_string(info.id.raw()), window,
                           screen.intersection(info.bounds), Surface::window(info.id), window});
        }
      }
    }
  }

  if (entry.statusItems && !stats.stop)
    addBarRoot(AXAttribute::extrasMenuBar, "statusItems", Surface::statusItem());

  // The Dock root is the application element itself; it is added even when
  // a stop is set, and then simply not walked.
  if (entry.dock) roots.push_back({"dock", app_, screen, Surface::dock(), std::nullopt});

  const std::optional<StopReason> stopBeforeWalks = stats.stop;
  const WindowSnapshot windowsSnapshot =
      entry.popups.empty() ? snapshot : withoutPopups(snapshot, entry.popups);
  std::vector<Opener> openers;
  auto walkRoots = [&](AXReader& rootReader, const auto& stopTest) {
    for (const Root& root : roots) {
      if (stats.stop) break;
      stats.roots.push_back(root.name);
      const CoverTest covered = Visibility::coverTest(
          root.surface, pid_, root.surface.isWindow() ? windowsSnapshot : snapshot, selfPID);
      // The node budget is the application's: what earlier roots read counts.
      auto walk = Traversal::harvest(root.element, root.clip, rootReader, config_.roles,
                                     config_.maxNodesPerApp - stats.nodesRead, covered, stopTest);
      stats.nodesRead += walk.nodesRead;
      stats.webAreaResults.insert(stats.webAreaResults.end(), walk.webAreaResults.begin(),
                                  walk.webAreaResults.end());
      stats.unframedWebAreas += walk.unframedWebAreas;
      for (auto& found : walk.found) {
        if (!entry.popups.empty() && opensPopups(found.role)) {
          openers.push_back({found.element, found.visibleFrame});
        }
        keep(found, root.window, root.surface, found.visibleFrame, result);
      }
      for (auto& area : walk.areas) keep(area, root.window, root.surface, area.visibleFrame, result, true);
      stats.stop = walk.stop;
    }
  };
  walkRoots(reader, shouldStop);

  // An application asked moments ago to publish its web content, or the
  // frames of its elements, may not have done so yet; its windows are walked
  // again until the page has labels, so that it gets them in this scan and
  // the user need not ask twice. The wait may run past the scan's deadline,
  // but not past the time the application takes to publish.
  auto hasWebLabels = [&] {
    return std::any_of(slots_.begin(), slots_.end(),
                       [](const Slot& s) { return s.content == ElementContent::web; });
  };
  // Frames are still coming for a page that has none of its own yet, or
  // whose search listed elements: a framed page that lists nothing (an empty
  // page), or a window without one (a dialog), has nothing to wait for.
  auto stillPublishing = [&] {
    switch (ax.pendingWebContent(app_)) {
      case WebContentPending::nothing:
        return false;
      case WebContentPending::content:
        return true;
      case WebContentPending::frames:
        return stats.unframedWebAreas > 0 ||
               std::any_of(stats.webAreaResults.begin(), stats.webAreaResults.end(),
                           [](int listed) { return listed > 0; });
    }
    return false;
  };
  if (!roots.empty() && !stopBeforeWalks && !hasWebLabels() && stats.stop != StopReason::unresponsive &&
      stillPublishing()) {
    const ScanDeadline waiting{ScanDeadline::Clock::now() + webContentWait, deadline.cancellation};
    auto stopWaiting = [&waiting] { return waiting.passed(); };
    while (!hasWebLabels() && !waiting.passed() && stillPublishing()) {
      std::this_thread::sleep_for(webContentPoll);
      // What the last whole walk found stands when a walk cut short by the
      // wait's end finds no more.
      auto slots = std::exchange(slots_, {});
      auto candidates = std::exchange(result.candidates, {});
      auto lastOpeners = std::exchange(openers, {});
      const AppScanStats before = stats;
      stats.roots.clear();
      stats.webAreaResults.clear();
      stats.unframedWebAreas = 0;
      stats.nodesRead = 0;
      stats.stop.reset();
      ++stats.webContentRewalks;
      // The walks of the wait are bounded by the wait's own end, calls
      // included, and read afresh: what the last walk fetched is what may
      // have changed. What follows them is bound by the scan's deadline again.
      ax.setCallDeadline(waiting.at);
      AXReader fresh(ax, app_, config_.roles, stopWaiting);
      walkRoots(fresh, stopWaiting);
      if (stats.stop == StopReason::budget && !hasWebLabels()) {
        slots_ = std::move(slots);
        result.candidates = std::move(candidates);
        openers = std::move(lastOpeners);
        const int rewalks = stats.webContentRewalks;
        stats = before;
        stats.webContentRewalks = rewalks;
        break;
      }
    }
    ax.setCallDeadline(deadline.at);
  }

  if (!entry.popups.empty() && !stats.stop) {
    harvestPopups(ax, entry.popups, popupWindows, std::move(openers), snapshot, screen, selfPID, deadline,
                  result);
  }

  const bool emptyWebArea =
      std::find(stats.webAreaResults.begin(), stats.webAreaResults.end(), 0) != stats.webAreaResults.end();
  if (emptyWebArea && stats.stop != StopReason::unresponsive)
    stats.webFlags = reader.enableWebAccessibility(shouldStop);

  return finish();
}

void AppProbe::keep(const Found<AXElement>& found, const std::optional<AXElement>& window,
                    const Surface& surface, const GlobalRect& frame, AppHarvest& result, bool scrollable) {
  const int index = static_cast<int>(slots_.size());
  slots_.push_back({found.element, window, surface, frame.center(), found.content, found.role});
  result.candidates.push_back({ElementRef{shared_from_this(), index}, pid_, surface, frame, scrollable});
}

void AppProbe::harvestPopups(Accessibility& ax, const std::vector<WindowInfo>& popups,
                             const std::vector<std::pair<WindowInfo, AXElement>>& popupWindows,
                             std::vector<Opener> openers, const WindowSnapshot& snapshot,
                             const GlobalRect& screen, PID selfPID, const ScanDeadline& deadline,
                             AppHarvest& result) {
  AppScanStats& stats = result.stats;
  const RoleTable roles = config_.roles.forPopups();
  AXReader reader(ax, app_, roles);
  auto shouldStop = [&deadline] { return deadline.passed(); };
  // Which popups have shown an item: once every one has, no opener is asked.
  std::vector<bool> shown(popups.size(), false);
  const auto indexOf = [&popups](WindowID id) {
    return static_cast<std::size_t>(
        std::find_if(popups.begin(), popups.end(), [id](const WindowInfo& p) { return p.id == id; }) -
        popups.begin());
  };
  const auto walk = [&](const AXElement& root, const GlobalRect& clip, const auto& covered) {
    auto harvest = Traversal::harvest(root, clip, reader, roles, config_.maxNodesPerApp - stats.nodesRead,
                                      covered, shouldStop);
    stats.nodesRead += harvest.nodesRead;
    stats.stop = harvest.stop;
    return harvest;
  };

  // Popups that are accessible windows of their own are walked like windows,
  // under their own bounds. None is raised: activating the application could
  // close it.
  for (const auto& [info, window] : popupWindows) {
    if (stats.stop) return;
    stats.roots.push_back("popup:" + std::to_string(info.id.raw()));
    const Surface surface = Surface::popup(info.id);
    auto harvest = walk(window, screen.intersection(info.bounds),
                        Visibility::coverTest(surface, pid_, snapshot, selfPID));
    for (auto& found : harvest.found) {
      keep(found, std::nullopt, surface, found.visibleFrame, result);
      shown[indexOf(info.id)] = true;
    }
  }

  // The other popups' items are the descendants of what opened them: a menu
  // bar item, a combo box. Openers next to a popup that shows nothing yet
  // are asked, nearest first; their children are walked under the whole
  // screen, keeping only what lies on one of the popups, and each item goes
  // to the frontmost popup that holds its centre. Items found this way may
  // open submenus in turn.
  const auto onNoPopup = [&popups](const GlobalRect& r) {
    return std::none_of(popups.begin(), popups.end(),
                        [&r](const WindowInfo& p) { return p.bounds.intersects(r); });
  };
  std::vector<bool> asked(openers.size(), false);
  while (!stats.stop) {
    std::optional<std::size_t> next;
    std::pair<double, double> nearest{kOpenerReach, 0};
    for (std::size_t i = 0; i < openers.size(); ++i) {
      if (asked[i]) continue;
      for (std::size_t p = 0; p < popups.size(); ++p) {
        if (shown[p]) continue;
        const std::pair<double, double> rank{gapBetween(openers[i].frame, popups[p].bounds),
                                             cornerDistance(openers[i].frame, popups[p].bounds)};
        if (rank.first <= kOpenerReach && (!next || rank < nearest)) {
          nearest = rank;
          next = i;
        }
      }
    }
    if (!next) return;
    asked[*next] = true;
    if (deadline.passed()) {
      stats.stop = StopReason::budget;
      return;
    }
    auto children = reader.children(openers[*next].element, ChildrenSource::children());
    if (!children) {
      if (children.error() == ReadError::unresponsive) stats.stop = StopReason::unresponsive;
      continue;
    }
    stats.roots.push_back("popupOpener");
    for (const AXElement& child : *children) {
      if (stats.stop) return;
      auto harvest = walk(child, screen, onNoPopup);
      for (auto& found : harvest.found) {
        const GlobalPoint centre = found.visibleFrame.center();
        const auto home = std::find_if(popups.begin(), popups.end(),
                                       [&centre](const WindowInfo& p) { return p.bounds.contains(centre); });
        if (home == popups.end()) continue;
        const GlobalRect frame = found.visibleFrame.intersection(home->bounds);
        if (frame.isEmpty()) continue;
        keep(found, std::nullopt, Surface::popup(home->id), frame, result);
        shown[static_cast<std::size_t>(home - popups.begin())] = true;
        if (opensPopups(found.role)) {
          openers.push_back({found.element, frame});
          asked.push_back(false);
        }
      }
    }
  }
}

}  // namespace glintkey
