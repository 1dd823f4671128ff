#include "app/scan/AppProbe.h"

#include <algorithm>
#include <cassert>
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

/// Whether the centre of `frame`, where a press goes, lies on one of
/// `popups`.
bool liesOnAPopup(const GlobalRect& frame, const std::vector<WindowInfo>& popups) {
  const GlobalPoint centre{frame.x + frame.width / 2, frame.y + frame.height / 2};
  return std::any_of(popups.begin(), popups.end(),
                     [&centre](const WindowInfo& popup) { return popup.bounds.contains(centre); });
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

/// Why a failed read ends the harvest: an application that let a whole
/// timeout pass is unresponsive; any other failed read once the deadline has
/// passed was cut short by it, which is the budget running out.
std::optional<StopReason> stopAfterFailedRead(ReadError error, const ScanDeadline& deadline) {
  if (error == ReadError::unresponsive) return StopReason::unresponsive;
  if (deadline.passed()) return StopReason::budget;
  return std::nullopt;
}

/// Frames are still coming for a page that has none of its own yet, or
/// whose search listed elements: a framed page that lists nothing (an empty
/// page), or a window without one (a dialog), has nothing to wait for.
bool stillPublishing(Accessibility& ax, const AXElement& app, int unframedWebAreas,
                     const std::vector<int>& webAreaResults) {
  switch (ax.pendingWebContent(app)) {
    case WebContentPending::nothing:
      return false;
    case WebContentPending::content:
      return true;
    case WebContentPending::frames:
      return unframedWebAreas > 0 ||
             std::any_of(webAreaResults.begin(), webAreaResults.end(), [](int listed) { return listed > 0; });
  }
  return false;
}

/// The next opener to ask: of those not yet asked, the one within reach of
/// a popup that shows nothing yet, nearest by gap and then by corner; none
/// when no opener is left within reach.
template <typename Opener>
std::optional<std::size_t> nearestOpener(const std::vector<Opener>& openers, const std::vector<bool>& asked,
                                         const std::vector<WindowInfo>& popups,
                                         const std::vector<bool>& shown) {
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
  return next;
}

}  // namespace

/// An element that may have opened one of the application's popups.
struct AppProbe::Opener {
  AXElement element;
  GlobalRect frame;
};

/// One tree the harvest walks: a bar, a window or the Dock.
struct AppProbe::Root {
  std::string name;
  AXElement element;
  GlobalRect clip;
  Surface surface;
  std::optional<AXElement> window;
};

struct AppProbe::Roots {
  std::vector<Root> roots;
  /// Popups are matched with the windows: some toolkits list an open popup
  /// among the application's windows.
  std::vector<std::pair<WindowInfo, AXElement>> popupWindows;
};

/// What one walk of the roots found: the elements kept, index for index with
/// their candidates, the elements that may have opened a popup, and the walk's
/// figures.
struct AppProbe::Walk {
  std::vector<Slot> slots;
  std::vector<Candidate<ElementRef>> candidates;
  std::vector<Opener> openers;
  std::vector<std::string> roots;
  int nodesRead = 0;
  std::vector<int> webAreaResults;
  int unframedWebAreas = 0;
  std::optional<StopReason> stop;
  /// How often the roots were walked again for web content before this walk
  /// stood, discarded walks included.
  int webContentRewalks = 0;

  bool hasWebLabels() const {
    return std::any_of(slots.begin(), slots.end(),
                       [](const Slot& s) { return s.content == ElementContent::web; });
  }
};

/// What one harvest reads against; fixed at its start.
struct AppProbe::Pass {
  Accessibility& ax;
  const AppScan& entry;
  const WindowSnapshot& snapshot;
  /// The snapshot the window roots are covered by: without the popups.
  WindowSnapshot windowsSnapshot;
  GlobalRect screen;
  PID selfPID;
  const ScanDeadline& deadline;
};

std::shared_ptr<AppProbe> AppProbe::make(PID pid, Lane& lane, HintConfig config) {
  return std::shared_ptr<AppProbe>(new AppProbe(pid, lane, std::move(config)));
}

AppHarvest AppProbe::harvest(Accessibility& ax, const AppScan& entry, const WindowSnapshot& snapshot,
                             std::span<const Display> displays, PID selfPID, const ScanDeadline& deadline) {
  const auto start = ScanDeadline::Clock::now();
  AppHarvest result;
  AppScanStats& stats = result.stats;
  stats.pid = pid_;
  stats.isExtrasOnly = entry.isExtrasOnly();
  auto finish = [&]() -> AppHarvest {
    // The scrollable areas are no labels of a plain session: not counted.
    stats.candidates = static_cast<int>(std::ranges::count_if(
        result.candidates, [](const Candidate<ElementRef>& found) { return !found.scrollable; }));
    stats.duration = ScanDeadline::Clock::now() - start;
    return std::move(result);
  };
  auto shouldStop = [&deadline] { return deadline.passed(); };
  const CallDeadline bounded(ax, deadline);
  const Pass pass{
      .ax = ax,
      .entry = entry,
      .snapshot = snapshot,
      .windowsSnapshot = entry.popups.empty() ? snapshot : withoutPopups(snapshot, entry.popups),
      .screen = Displays::unionBounds(displays),
      .selfPID = selfPID,
      .deadline = deadline,
  };

  app_ = ax.applicationElement(pid_);
  AXReader reader(ax, app_, config_.roles, shouldStop);
  if (!answers(pass, reader, stats)) return finish();

  const Roots found = findRoots(pass, reader, stats);
  const std::optional<StopReason> stopBeforeWalks = stats.stop;
  Walk walk = walkRoots(pass, found.roots, reader, deadline, stats.stop);
  // Behind an open menu the windows' own labels are left out, so their
  // absence says nothing about a page still being published.
  if (!found.roots.empty() && !stopBeforeWalks && !entry.popupsOnly)
    walk = waitForWebContent(pass, found.roots, std::move(walk));
  std::vector<Opener> openers = adopt(std::move(walk), result);

  if (!entry.popups.empty() && !stats.stop)
    harvestPopups(pass, found.popupWindows, std::move(openers), result);

  const bool emptyWebArea =
      std::find(stats.webAreaResults.begin(), stats.webAreaResults.end(), 0) != stats.webAreaResults.end();
  if (emptyWebArea && stats.stop != StopReason::unresponsive)
    stats.webFlags = reader.enableWebAccessibility(shouldStop);

  return finish();
}

bool AppProbe::answers(const Pass& pass, AXReader& reader, AppScanStats& stats) {
  if (stats.isExtrasOnly) {
    pass.ax.setMessagingTimeout(app_, HintConfig::seconds(config_.extrasMessagingTimeout));
    return true;
  }
  if (pass.deadline.passed()) {
    stats.stop = StopReason::budget;
    return false;
  }
  auto role = reader.copyAttribute(AXAttribute::role, app_);
  if (!role) {
    stats.stop = stopAfterFailedRead(role.error(), pass.deadline);
    return false;
  }
  return *role && (*role)->string();
}

AppProbe::Roots AppProbe::findRoots(const Pass& pass, AXReader& reader, AppScanStats& stats) {
  const AppScan& entry = pass.entry;
  const ScanDeadline& deadline = pass.deadline;
  const GlobalRect& screen = pass.screen;
  Roots found;
  std::vector<Root>& roots = found.roots;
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

  if ((!entry.windows.empty() || !entry.popups.empty()) && !stats.stop) {
    if (deadline.passed()) {
      stats.stop = StopReason::budget;
    } else {
      auto windows = reader.copyAttribute(AXAttribute::windows, app_);
      if (!windows) {
        stats.stop = stopAfterFailedRead(windows.error(), deadline);
      } else if (windows && *windows && (*windows)->elements()) {
        std::vector<WindowInfo> planned = entry.windows;
        planned.insert(planned.end(), entry.popups.begin(), entry.popups.end());
        auto matched = matchWindows(pass.ax, reader, planned, *(*windows)->elements(), deadline);
        stats.stop = matched.stop;
        for (auto& [info, window] : matched.pairs) {
          if (info.layer == WindowLayer::popUpMenu) {
            found.popupWindows.emplace_back(info, window);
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
  return found;
}

AppProbe::Walk AppProbe::walkRoots(const Pass& pass, const std::vector<Root>& roots, AXReader& reader,
                                   const ScanDeadline& until, std::optional<StopReason> stop) {
  auto stopTest = [&until] { return until.passed(); };
  Walk walked;
  walked.stop = stop;
  for (const Root& root : roots) {
    if (walked.stop) break;
    walked.roots.push_back(root.name);
    const CoverTest covered = Visibility::coverTest(
        root.surface, pid_, root.surface.isWindow() ? pass.windowsSnapshot : pass.snapshot, pass.selfPID);
    // The node budget is the application's: what earlier roots read counts.
    auto walk = Traversal::harvest(root.element, root.clip, reader, config_.roles,
                                   config_.maxNodesPerApp - walked.nodesRead, covered, stopTest);
    walked.nodesRead += walk.nodesRead;
    walked.webAreaResults.insert(walked.webAreaResults.end(), walk.webAreaResults.begin(),
                                 walk.webAreaResults.end());
    walked.unframedWebAreas += walk.unframedWebAreas;
    for (auto& found : walk.found) {
      if (!pass.entry.popups.empty() && opensPopups(found.role)) {
        walked.openers.push_back({found.element, found.visibleFrame});
      }
      // Behind an open menu that holds the pointer a window's own items
      // take no click: they were walked for the menu's openers, and for
      // the items of a list a toolkit keeps in the window's tree (a web
      // page's open select), which show on the popup.
      if (pass.entry.popupsOnly && !liesOnAPopup(found.visibleFrame, pass.entry.popups)) continue;
      keep(found, root.window, root.surface, found.visibleFrame, walked.slots, walked.candidates);
    }
    for (auto& area : walk.areas) {
      keep(area, root.window, root.surface, area.visibleFrame, walked.slots, walked.candidates, true);
    }
    walked.stop = walk.stop;
  }
  return walked;
}

// An application asked moments ago to publish its web content, or the
// frames of its elements, may not have done so yet; its windows are walked
// again until the page has labels, so that it gets them in this scan and
// the user need not ask twice. The wait may run past the scan's deadline,
// but not past the time the application takes to publish.
AppProbe::Walk AppProbe::waitForWebContent(const Pass& pass, const std::vector<Root>& roots, Walk walk) {
  Accessibility& ax = pass.ax;
  auto publishing = [&](const Walk& w) {
    return stillPublishing(ax, app_, w.unframedWebAreas, w.webAreaResults);
  };
  if (walk.hasWebLabels() || walk.stop == StopReason::unresponsive || !publishing(walk)) return walk;

  const ScanDeadline waiting{ScanDeadline::Clock::now() + webContentWait, pass.deadline.cancellation};
  auto stopWaiting = [&waiting] { return waiting.passed(); };
  while (!walk.hasWebLabels() && !waiting.passed() && publishing(walk)) {
    std::this_thread::sleep_for(webContentPoll);
    ++walk.webContentRewalks;
    // The walks of the wait are bounded by the wait's own end, calls
    // included, and read afresh: what the last walk fetched is what may
    // have changed. What follows them is bound by the scan's deadline again.
    ax.setCallDeadline(waiting.at);
    AXReader fresh(ax, app_, config_.roles, stopWaiting);
    Walk again = walkRoots(pass, roots, fresh, waiting, std::nullopt);
    again.webContentRewalks = walk.webContentRewalks;
    // What the last whole walk found stands when a walk cut short by the
    // wait's end finds no more.
    if (again.stop == StopReason::budget && !again.hasWebLabels()) break;
    walk = std::move(again);
  }
  ax.setCallDeadline(pass.deadline.at);
  return walk;
}

std::vector<AppProbe::Opener> AppProbe::adopt(Walk walk, AppHarvest& result) {
  // The walk's slots are numbered from 0: it is the first to keep any.
  assert(slots_.empty() && result.candidates.empty() && "the walk keeps the first slots");
  slots_ = std::move(walk.slots);
  result.candidates = std::move(walk.candidates);
  AppScanStats& stats = result.stats;
  stats.roots = std::move(walk.roots);
  stats.nodesRead = walk.nodesRead;
  stats.webAreaResults = std::move(walk.webAreaResults);
  stats.unframedWebAreas = walk.unframedWebAreas;
  stats.stop = walk.stop;
  stats.webContentRewalks = walk.webContentRewalks;
  return std::move(walk.openers);
}

void AppProbe::keep(const Found<AXElement>& found, const std::optional<AXElement>& window,
                    const Surface& surface, const GlobalRect& frame, std::vector<Slot>& slots,
                    std::vector<Candidate<ElementRef>>& candidates, bool scrollable) {
  const int index = static_cast<int>(slots.size());
  slots.push_back({found.element, window, surface, frame.center(), found.content, found.role});
  candidates.push_back({ElementRef{shared_from_this(), index}, pid_, surface, frame, scrollable});
}

void AppProbe::harvestPopups(const Pass& pass,
                             const std::vector<std::pair<WindowInfo, AXElement>>& popupWindows,
                             std::vector<Opener> openers, AppHarvest& result) {
  const RoleTable roles = config_.roles.forPopups();
  AXReader reader(pass.ax, app_, roles);
  // Which popups have shown an item: once every one has, no opener is asked.
  std::vector<bool> shown(pass.entry.popups.size(), false);
  walkPopupWindows(pass, reader, roles, popupWindows, shown, result);
  askOpeners(pass, reader, roles, std::move(openers), shown, result);
}

// Popups that are accessible windows of their own are walked like windows,
// under their own bounds. None is raised: activating the application could
// close it.
void AppProbe::walkPopupWindows(const Pass& pass, AXReader& reader, const RoleTable& roles,
                                const std::vector<std::pair<WindowInfo, AXElement>>& popupWindows,
                                std::vector<bool>& shown, AppHarvest& result) {
  const std::vector<WindowInfo>& popups = pass.entry.popups;
  AppScanStats& stats = result.stats;
  auto shouldStop = [&pass] { return pass.deadline.passed(); };
  const auto indexOf = [&popups](WindowID id) {
    return static_cast<std::size_t>(
        std::find_if(popups.begin(), popups.end(), [id](const WindowInfo& p) { return p.id == id; }) -
        popups.begin());
  };
  for (const auto& [info, window] : popupWindows) {
    if (stats.stop) return;
    stats.roots.push_back("popup:" + std::to_string(info.id.raw()));
    const Surface surface = Surface::popup(info.id);
    auto harvest =
        Traversal::harvest(window, pass.screen.intersection(info.bounds), reader, roles,
                           config_.maxNodesPerApp - stats.nodesRead,
                           Visibility::coverTest(surface, pid_, pass.snapshot, pass.selfPID), shouldStop);
    stats.nodesRead += harvest.nodesRead;
    stats.stop = harvest.stop;
    for (auto& found : harvest.found) {
      keep(found, std::nullopt, surface, found.visibleFrame, slots_, result.candidates);
      shown[indexOf(info.id)] = true;
    }
  }
}

// The other popups' items are the descendants of what opened them: a menu
// bar item, a combo box. Openers next to a popup that shows nothing yet
// are asked, nearest first; their children are walked under the whole
// screen, keeping only what lies on one of the popups, and each item goes
// to the frontmost popup that holds its centre. Items found this way may
// open submenus in turn.
void AppProbe::askOpeners(const Pass& pass, AXReader& reader, const RoleTable& roles,
                          std::vector<Opener> openers, std::vector<bool>& shown, AppHarvest& result) {
  const std::vector<WindowInfo>& popups = pass.entry.popups;
  AppScanStats& stats = result.stats;
  auto shouldStop = [&pass] { return pass.deadline.passed(); };
  const auto onNoPopup = [&popups](const GlobalRect& r) {
    return std::none_of(popups.begin(), popups.end(),
                        [&r](const WindowInfo& p) { return p.bounds.intersects(r); });
  };
  std::vector<bool> asked(openers.size(), false);
  while (!stats.stop) {
    const std::optional<std::size_t> next = nearestOpener(openers, asked, popups, shown);
    if (!next) return;
    asked[*next] = true;
    if (pass.deadline.passed()) {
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
      auto harvest = Traversal::harvest(child, pass.screen, reader, roles,
                                        config_.maxNodesPerApp - stats.nodesRead, onNoPopup, shouldStop);
      stats.nodesRead += harvest.nodesRead;
      stats.stop = harvest.stop;
      for (auto& found : harvest.found) {
        const GlobalPoint centre = found.visibleFrame.center();
        const auto home = std::find_if(popups.begin(), popups.end(),
                                       [&centre](const WindowInfo& p) { return p.bounds.contains(centre); });
        if (home == popups.end()) continue;
        const GlobalRect frame = found.visibleFrame.intersection(home->bounds);
        if (frame.isEmpty()) continue;
        keep(found, std::nullopt, Surface::popup(home->id), frame, slots_, result.candidates);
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
