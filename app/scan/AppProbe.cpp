#include "app/scan/AppProbe.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "app/scan/AXReader.h"
#include "core/Traversal.h"
#include "core/Visibility.h"
#include "core/WindowMatching.h"

namespace glintkey {

namespace {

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

  if (!entry.windows.empty() && !stats.stop) {
    if (deadline.passed()) {
      stats.stop = StopReason::budget;
    } else {
      auto windows = reader.copyAttribute(AXAttribute::windows, app_);
      if (!windows) {
        stats.stop = stopAfterFailedRead(windows.error());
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

  for (const Root& root : roots) {
    if (stats.stop) break;
    stats.roots.push_back(root.name);
    const CoverTest covered = Visibility::coverTest(root.surface, pid_, snapshot, selfPID);
    // The node budget is the application's: what earlier roots read counts.
    auto walk = Traversal::harvest(root.element, root.clip, reader, config_.roles,
                                   config_.maxNodesPerApp - stats.nodesRead, covered, shouldStop);
    stats.nodesRead += walk.nodesRead;
    stats.webAreaResults.insert(stats.webAreaResults.end(), walk.webAreaResults.begin(),
                                walk.webAreaResults.end());
    for (auto& found : walk.found) {
      const int index = static_cast<int>(slots_.size());
      slots_.push_back(
          {found.element, root.window, root.surface, found.visibleFrame.center(), found.content, found.role});
      result.candidates.push_back(
          {ElementRef{shared_from_this(), index}, pid_, root.surface, found.visibleFrame});
    }
    stats.stop = walk.stop;
  }

  const bool emptyWebArea =
      std::find(stats.webAreaResults.begin(), stats.webAreaResults.end(), 0) != stats.webAreaResults.end();
  if (emptyWebArea && stats.stop != StopReason::unresponsive)
    stats.webFlags = reader.enableWebAccessibility(shouldStop);

  return finish();
}

}  // namespace glintkey
