#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/ScanPlan.h"
#include "platform/Accessibility.h"

namespace glintkey {

/// Runs posted jobs one at a time, in the order they were posted, on a
/// thread the implementation chooses: the Qt main loop (results delivered to
/// the main thread), a worker of its own (the lane that reads this program's
/// own windows), or a queue that tests pump by hand (`ManualExecutor`).
class Executor {
 public:
  virtual ~Executor() = default;
  /// Queues `job`; safe to call from any thread.
  virtual void post(std::function<void()> job) = 0;
};

/// A queue that its owner runs by hand, on its own thread.
class ManualExecutor final : public Executor {
 public:
  void post(std::function<void()> job) override;
  /// Runs the jobs queued so far (and any they queue); returns how many ran.
  int runPending();
  /// Runs jobs as they arrive until `done` holds. `done` is asked between
  /// jobs and at least every few milliseconds while the queue is empty.
  void runUntil(const std::function<bool()>& done);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> jobs_;
};

/// A serial queue on a worker thread of its own. The program's own windows are
/// read there: the toolkit answers their accessibility requests on the main
/// loop, so a synchronous request sent from the main thread would wait out its
/// timeout unanswered. Jobs run one at a time in order; the destructor lets the
/// queue finish.
class WorkerThreadExecutor final : public Executor {
 public:
  WorkerThreadExecutor();
  ~WorkerThreadExecutor() override;
  WorkerThreadExecutor(const WorkerThreadExecutor&) = delete;
  WorkerThreadExecutor& operator=(const WorkerThreadExecutor&) = delete;

  void post(std::function<void()> job) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  // Last: the thread starts once everything above is in place.
  std::thread thread_;
};

/// Makes one lane's accessibility context. Called on the lane's own thread,
/// once, before its first job.
using AccessibilityFactory = std::function<std::unique_ptr<Accessibility>()>;

/// Where a probe's work runs: one serial queue. Jobs run
/// one at a time in the order they were posted, each with the lane's own
/// accessibility context, which no other lane ever touches.
class Lane {
 public:
  virtual ~Lane() = default;
  /// "glintkey.ax.light.<n>", "glintkey.ax.heavy.<n>" or "own".
  virtual const std::string& label() const = 0;
  /// The lane that reads this program's own process.
  virtual bool isOwnProcess() const = 0;
  /// Queues `job`; safe to call from any thread.
  virtual void post(std::function<void(Accessibility&)> job) = 0;
};

/// The process's reading lanes: 2 light serial lanes for applications read
/// only for their status items, 6 heavy ones for all others, and one for this
/// program itself, run by the executor it is given. Made once and kept for the life of the
/// process (the destructor, for tests, lets each worker finish its queue).
class Lanes {
 public:
  static constexpr int lightCount = 2;
  static constexpr int heavyCount = 6;

  /// `ownProcess` runs the own lane's jobs and must outlive the lanes.
  Lanes(AccessibilityFactory factory, Executor& ownProcess);
  ~Lanes();
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  Lane& light(int index);
  Lane& heavy(int index);
  Lane& own();
  /// The lane a plan assigned; indices wrap around the lane counts.
  Lane& lane(const ScanLane& assigned);

  /// One lane per app, in the same order, kept per process: an application
  /// is read on the lane it was first given (where its connection was made
  /// and warmed) until `forget`. Us on `own`; an application new to the
  /// program takes the light (extras only) or heavy lane that serves the
  /// fewest applications, the lowest index first. Safe from any thread.
  std::vector<ScanLane> assign(std::span<const AppScan> apps, PID selfPID);
  /// The lane `pid` is read on when planned with windows (a heavy lane, or
  /// `own` for `selfPID`), given to it now if it has none.
  ScanLane heavyLaneOf(PID pid, PID selfPID);
  /// The applications the last plan read in full (with windows, menu bar
  /// or dock) on heavy lanes, with their lanes, in plan order.
  std::vector<std::pair<PID, ScanLane>> lastReadInFull();
  /// Frees the lanes given to `pid` (its process is gone).
  void forget(PID pid);
  /// How long the last read of `pid` on its heavy lane took: a plan moves
  /// an application off a lane that others load more than the rest, where
  /// that makes the slowest lane's share of the next scan smaller.
  void noteCost(PID pid, double milliseconds);

 private:
  ScanLane stickyLane(PID pid, bool extrasOnly);
  /// Moves heavy applications of the plan (`lanes` in its order) from the
  /// most loaded lanes to the least loaded, by their last costs.
  void balance(std::span<const AppScan> apps, std::vector<ScanLane>& lanes);

  class SerialLane;
  class OwnLane;
  std::vector<std::unique_ptr<SerialLane>> light_;
  std::vector<std::unique_ptr<SerialLane>> heavy_;
  std::unique_ptr<OwnLane> own_;
  std::mutex assignedMutex_;
  /// Lane index by process, for the light and the heavy lanes.
  std::unordered_map<int32_t, int> lightOf_;
  std::unordered_map<int32_t, int> heavyOf_;
  std::vector<std::pair<PID, ScanLane>> lastReadInFull_;
  /// The last read's cost by process, and the processes ever planned with
  /// windows: only they count when a lane is chosen for a new one (an
  /// application that registers without windows loads no lane).
  std::unordered_map<int32_t, double> costOf_;
  std::unordered_set<int32_t> planned_;
};

}  // namespace glintkey
