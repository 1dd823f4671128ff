#include "app/scan/AppProbe.h"

#include <algorithm>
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
/// by window number where the platform knows it, else by frame.
WindowMatching::Result<AXElement> matchWindows(Accessibility& ax, AXReader& reader,
                                               const std::vector<WindowInfo>& planned,
                                               const std::vector<AXElement>& axWindows,
                                               const ScanDeadline& deadline) {
  std::unordered_map<WindowID, AXElement> identified;
  std::vector<AXElement> unidentified;
  for (const AXElement& window : axWindows) {
    auto number = ax.windowNumber(window);
    if (!number || number->raw() == 0) {
      unidentified.push_back(window);
      continue;
    }
    // A later window with the same number replaces the earlier one.
    identified.insert_or_assign(*number, window);
  }
  auto frame = [&reader](const AXElement& window) { return reader.frame(window); };
  return WindowMatching::pair(planned, identified, unidentified, frame,
                              [&deadline] { return deadline.passed(); });
}

}  // namespace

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

  app_ = ax.applicationElement(pid_);
  AXReader reader(ax, app_, config_.roles);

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
      if (role.error() == ReadError::unresponsive) stats.stop = StopReason::unresponsive;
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
        break;
    }
  };

  if (entry.menuBar) addBarRoot(AXAttribute::menuBar, "menuBar", Surface::menuBar());

  if (!entry.windows.empty() && !stats.stop) {
    if (deadline.passed()) {
      stats.stop = StopReason::budget;
    } else {
      auto windows = reader.copyAttribute(AXAttribute::windows, app_);
      if (!windows && windows.error() == ReadError::unresponsive) {
        stats.stop = StopReason::unresponsive;
      } else if (windows && *windows && (*windows)->elements()) {
        auto matched = matchWindows(ax, reader, entry.windows, *(*windows)->elements(), deadline);
        stats.stop = matched.stop;
        for (auto& [info, window] : matched.pairs) {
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
  auto walkRoots = [&](AXReader& rootReader, const auto& stopTest) {
    for (const Root& root : roots) {
      if (stats.stop) break;
      stats.roots.push_back(root.name);
      const CoverTest covered = Visibility::coverTest(root.surface, pid_, snapshot, selfPID);
      // The node budget is the application's: what earlier roots read counts.
      auto walk = Traversal::harvest(root.element, root.clip, rootReader, config_.roles,
                                     config_.maxNodesPerApp - stats.nodesRead, covered, stopTest);
      stats.nodesRead += walk.nodesRead;
      stats.webAreaResults.insert(stats.webAreaResults.end(), walk.webAreaResults.begin(),
                                  walk.webAreaResults.end());
      for (auto& found : walk.found) {
        const int index = static_cast<int>(slots_.size());
        slots_.push_back({found.element, root.window, root.surface, found.visibleFrame.center(),
                          found.content, found.role});
        result.candidates.push_back(
            {ElementRef{shared_from_this(), index}, pid_, root.surface, found.visibleFrame});
      }
      stats.stop = walk.stop;
    }
  };
  walkRoots(reader, shouldStop);

  // An application asked moments ago to publish its web content may not
  // have built it yet; its windows are walked again until the web area is
  // there, so the page gets its labels in this scan and the user need not
  // ask twice. The wait may run past the scan's deadline, but not past the
  // time the application takes to build its content.
  // A web area that is there but empty may be one still being filled.
  auto hasWebArea = [&] {
    return std::any_of(stats.webAreaResults.begin(), stats.webAreaResults.end(),
                       [](int n) { return n > 0; }) ||
           std::any_of(slots_.begin(), slots_.end(),
                       [](const Slot& s) { return s.content == ElementContent::web; });
  };
  if (!roots.empty() && !stopBeforeWalks && !hasWebArea() && stats.stop != StopReason::unresponsive &&
      ax.isBuildingWebContent(app_)) {
    const ScanDeadline waiting{ScanDeadline::Clock::now() + webContentWait, deadline.cancellation};
    auto stopWaiting = [&waiting] { return waiting.passed(); };
    while (!hasWebArea() && !waiting.passed() && ax.isBuildingWebContent(app_)) {
      std::this_thread::sleep_for(webContentPoll);
      // What the last whole walk found stands when a walk cut short by the
      // wait's end finds no more.
      auto slots = std::exchange(slots_, {});
      auto candidates = std::exchange(result.candidates, {});
      const AppScanStats before = stats;
      stats.roots.clear();
      stats.webAreaResults.clear();
      stats.nodesRead = 0;
      stats.stop.reset();
      ++stats.webContentRewalks;
      AXReader fresh(ax, app_, config_.roles);
      walkRoots(fresh, stopWaiting);
      if (stats.stop == StopReason::budget && !hasWebArea()) {
        slots_ = std::move(slots);
        result.candidates = std::move(candidates);
        const int rewalks = stats.webContentRewalks;
        stats = before;
        stats.webContentRewalks = rewalks;
        break;
      }
    }
  }

  const bool emptyWebArea =
      std::find(stats.webAreaResults.begin(), stats.webAreaResults.end(), 0) != stats.webAreaResults.end();
  if (emptyWebArea && stats.stop != StopReason::unresponsive)
    stats.webFlags = reader.enableWebAccessibility(shouldStop);

  return finish();
}

}  // namespace glintkey
