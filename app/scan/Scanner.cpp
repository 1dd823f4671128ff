#include "app/scan/Scanner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "app/scan/AppProbe.h"
#include "app/scan/Desktop.h"
#include "core/Visibility.h"

namespace glintkey {

namespace {

/// Gathers the harvests as the lanes finish them, in whatever order.
class Collector {
 public:
  explicit Collector(std::size_t expected) : expected_(expected) {}

  void add(AppHarvest harvest) {
    {
      std::lock_guard lock(mutex_);
      harvests_.push_back(std::move(harvest));
    }
    done_.notify_all();
  }

  std::vector<AppHarvest> wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return harvests_.size() == expected_; });
    return std::move(harvests_);
  }

 private:
  const std::size_t expected_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<AppHarvest> harvests_;
};

/// Everything the probes read: shared by all lanes, written by none.
struct ScanInputs {
  WindowSnapshot snapshot;
  std::vector<Display> displays;
  PID selfPID{0};
  ScanDeadline deadline;
};

}  // namespace

ScanReport Scanner::scan(const RunningApps& running, std::stop_token cancellation) {
  std::optional<Clock::time_point> started;
  {
    std::lock_guard lock(aheadMutex_);
    started = std::exchange(aheadStart_, std::nullopt);
  }
  const auto start = started.value_or(Clock::now());
  auto inputs = std::make_shared<ScanInputs>();
  inputs->deadline = {start + config_.scanBudget, std::move(cancellation)};
  if (!started) readAhead(inputs->deadline.at);
  inputs->snapshot = Desktop::windowSnapshot(desktop_);
  inputs->displays = Desktop::displays(desktop_);
  inputs->selfPID = Desktop::selfPID(desktop_);

  const ScanPlan plan = ScanPlan::make(inputs->snapshot, inputs->displays, running, inputs->selfPID);
  // Each application keeps its lane from scan to scan, where its
  // connection was made ahead of the chord.
  const std::vector<ScanLane> assigned = lanes_.assign(plan.apps, inputs->selfPID);

  // Shared with the lane jobs, which may still hold it while this returns.
  auto collector = std::make_shared<Collector>(plan.apps.size());
  for (std::size_t i = 0; i < plan.apps.size(); ++i) {
    Lane& lane = lanes_.lane(assigned[i]);
    auto probe = AppProbe::make(plan.apps[i].pid, lane, config_);
    lane.post([probe, entry = plan.apps[i], inputs, collector](Accessibility& ax) {
      collector->add(
          probe->harvest(ax, entry, inputs->snapshot, inputs->displays, inputs->selfPID, inputs->deadline));
    });
  }
  std::vector<AppHarvest> harvests = collector->wait();
  std::sort(harvests.begin(), harvests.end(),
            [](const AppHarvest& a, const AppHarvest& b) { return a.stats.pid < b.stats.pid; });

  std::vector<Candidate<ElementRef>> all;
  ScanReport report;
  for (AppHarvest& harvest : harvests) {
    if (!harvest.stats.isExtrasOnly)
      lanes_.noteCost(harvest.stats.pid,
                      std::chrono::duration<double, std::milli>(harvest.stats.duration).count());
    std::move(harvest.candidates.begin(), harvest.candidates.end(), std::back_inserter(all));
    report.stats.apps.push_back(std::move(harvest.stats));
  }
  auto visible =
      Visibility::filter(all, inputs->snapshot, inputs->displays, inputs->selfPID, running.controlCenter);
  report.candidates = std::move(visible.candidates);
  // Counted are the elements to click; the scrollable areas are left out.
  const auto clickable = [](const std::vector<Candidate<ElementRef>>& candidates) {
    return static_cast<int>(std::ranges::count_if(
        candidates, [](const Candidate<ElementRef>& found) { return !found.scrollable; }));
  };
  report.stats.candidatesBeforeOcclusion = clickable(all);
  report.stats.candidates = clickable(report.candidates);
  report.stats.droppedStatusItems = std::move(visible.droppedStatusItems);
  for (const WindowInfo& window : inputs->snapshot.windows) {
    if (window.layer != 0 || window.owner == inputs->selfPID || window.alpha <= 0) continue;
    report.frontWindow = window.id;
    break;
  }
  report.stats.duration = ScanDeadline::Clock::now() - start;
  return report;
}

void Scanner::startAhead() {
  const auto start = Clock::now();
  {
    std::lock_guard lock(aheadMutex_);
    aheadStart_ = start;
  }
  readAhead(start + config_.scanBudget);
}

void Scanner::readAhead(Clock::time_point deadline) {
  // The applications read last time are most likely read again: what their
  // reads need from the desktop only comes later, and the rest runs on their
  // lanes while the desktop is asked. An application left out of the plan
  // costs one such read.
  for (const auto& [pid, assigned] : lanes_.lastReadInFull()) {
    lanes_.lane(assigned).post(
        [pid, deadline](Accessibility& ax) { ax.startScanOf(ax.applicationElement(pid), deadline); });
  }
}

ScanReport scanWhileServing(Scanner& scanner, const RunningApps& running, ManualExecutor& ownProcess) {
  std::optional<ScanReport> report;
  std::atomic<bool> done{false};
  std::jthread job([&](std::stop_token stop) {
    report = scanner.scan(running, stop);
    done = true;
    // Wakes the serving thread now rather than at its next look.
    ownProcess.post([] {});
  });
  ownProcess.runUntil([&] { return done.load(); });
  job.join();
  return std::move(*report);
}

}  // namespace glintkey
