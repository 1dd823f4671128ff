#include "app/scan/Lanes.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace glintkey {

void ManualExecutor::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  arrived_.notify_all();
}

// The lock covers only taking a job, not running it, so a job may post to this same queue without
// deadlock. What it posts runs in this call too, so jobs that keep posting keep it from returning.
int ManualExecutor::runPending() {
  int ran = 0;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return ran;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    ++ran;
  }
}

void ManualExecutor::runUntil(const std::function<bool()>& done) {
  using namespace std::chrono_literals;
  while (!done()) {
    if (runPending() > 0) continue;
    std::unique_lock lock(mutex_);
    // The wait is timed because `done` may come to hold without a post, and then nothing would
    // signal `arrived_`.
    arrived_.wait_for(lock, 2ms, [this] { return !jobs_.empty(); });
  }
}

WorkerThreadExecutor::WorkerThreadExecutor() : thread_([this] { run(); }) {}

// Setting `stopping_` ends the loop only once the queue is empty, so `join` waits for every queued
// job. It must not run on the worker itself, since a thread cannot join itself.
WorkerThreadExecutor::~WorkerThreadExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  arrived_.notify_all();
  thread_.join();
}

void WorkerThreadExecutor::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  arrived_.notify_one();
}

void WorkerThreadExecutor::run() {
  pthread_setname_np(pthread_self(), "ax.self");
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      arrived_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Past the wait, an empty queue can only mean `stopping_`; with jobs left, the loop goes on
      // even while stopping.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

/// One worker thread with its queue; the accessibility context is made on
/// that thread before the first job and lives as long as the lane.
class Lanes::SerialLane final : public Lane {
 public:
  SerialLane(std::string label, AccessibilityFactory factory)
      : label_(std::move(label)), factory_(std::move(factory)), thread_([this] { run(); }) {}

  ~SerialLane() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    arrived_.notify_all();
    thread_.join();
  }

  const std::string& label() const override { return label_; }
  bool isOwnProcess() const override { return false; }

  void post(std::function<void(Accessibility&)> job) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    arrived_.notify_one();
  }

 private:
  // The label must contain "ax.": without it `find` gives `npos` and `substr` throws on this
  // thread, where nothing catches it.
  void run() {
    // Thread names are limited to 15 characters: "ax.heavy.5".
    const std::string shortName = label_.substr(label_.find("ax."));
    pthread_setname_np(pthread_self(), shortName.substr(0, 15).c_str());
    // A local of the thread's function, so the context is also destroyed on this thread, after the
    // last job.
    std::unique_ptr<Accessibility> context;
    for (;;) {
      std::function<void(Accessibility&)> job;
      {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Made on first use: a lane that never gets a job never builds a context.
      if (!context) context = factory_();
      job(*context);
    }
  }

  const std::string label_;
  const AccessibilityFactory factory_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void(Accessibility&)>> jobs_;
  bool stopping_ = false;
  // Last: the thread starts once everything above is in place.
  std::thread thread_;
};

/// This program's own process, read through the executor it was given; its
/// context is made there at the first job and touched only there.
class Lanes::OwnLane final : public Lane {
 public:
  OwnLane(AccessibilityFactory factory, Executor& executor)
      : factory_(std::move(factory)), executor_(executor) {}

  const std::string& label() const override { return label_; }
  bool isOwnProcess() const override { return true; }

  void post(std::function<void(Accessibility&)> job) override {
    // The queued closure holds `this`, so the lane must still exist when the executor runs it.
    // `context_` needs no lock because the executor runs one job at a time.
    executor_.post([this, job = std::move(job)] {
      if (!context_) context_ = factory_();
      job(*context_);
    });
  }

 private:
  const std::string label_ = "own";
  const AccessibilityFactory factory_;
  Executor& executor_;
  std::unique_ptr<Accessibility> context_;
};

Lanes::Lanes(AccessibilityFactory factory, Executor& ownProcess) {
  for (int i = 0; i < lightCount; ++i)
    light_.push_back(std::make_unique<SerialLane>("glintkey.ax.light." + std::to_string(i), factory));
  for (int i = 0; i < heavyCount; ++i)
    heavy_.push_back(std::make_unique<SerialLane>("glintkey.ax.heavy." + std::to_string(i), factory));
  own_ = std::make_unique<OwnLane>(std::move(factory), ownProcess);
}

Lanes::~Lanes() = default;

Lane& Lanes::light(int index) {
  // The second modulo brings negative indices into range: with 2 lanes, -1 gives -1, then 1, then
  // 1; index 3 gives 1.
  return *light_[static_cast<std::size_t>(((index % lightCount) + lightCount) % lightCount)];
}
Lane& Lanes::heavy(int index) {
  return *heavy_[static_cast<std::size_t>(((index % heavyCount) + heavyCount) % heavyCount)];
}
Lane& Lanes::own() { return *own_; }

Lane& Lanes::lane(const ScanLane& assigned) {
  if (const auto* l = std::get_if<ScanLane::Light>(&assigned.value)) return light(l->index);
  if (const auto* h = std::get_if<ScanLane::Heavy>(&assigned.value)) return heavy(h->index);
  return own();
}

namespace {

/// Processes remembered per lane kind before those absent from a plan are
/// let go: windows of processes that never registered for accessibility
/// are planned too, and no signal tells when they quit.
constexpr std::size_t maxRememberedProcesses = 256;

/// The index of the lane with the fewest processes that `counts` takes
/// (those ever planned with windows), then with the fewest processes, the
/// lowest first.
template <typename Counts>
int leastBusy(const std::unordered_map<int32_t, int>& given, int laneCount, const Counts& counts) {
  std::vector<std::pair<int, int>> load(static_cast<std::size_t>(laneCount), {0, 0});
  for (const auto& [pid, index] : given) {
    auto& [counted, all] = load[static_cast<std::size_t>(index)];
    if (counts(pid)) ++counted;
    ++all;
  }
  return static_cast<int>(std::min_element(load.begin(), load.end()) - load.begin());
}

/// What an application whose read was never timed is taken to cost.
constexpr double untimedCost = 5.0;

}  // namespace

ScanLane Lanes::stickyLane(PID pid, bool extrasOnly) {
  auto& given = extrasOnly ? lightOf_ : heavyOf_;
  const int count = extrasOnly ? lightCount : heavyCount;
  auto found = given.find(pid.raw());
  if (found == given.end()) {
    const auto counts = [&](int32_t other) { return extrasOnly || planned_.contains(other); };
    found = given.emplace(pid.raw(), leastBusy(given, count, counts)).first;
  }
  return extrasOnly ? ScanLane::light(found->second) : ScanLane::heavy(found->second);
}

std::vector<ScanLane> Lanes::assign(std::span<const AppScan> apps, PID selfPID) {
  std::lock_guard lock(assignedMutex_);
  for (auto* given : {&lightOf_, &heavyOf_}) {
    if (given->size() <= maxRememberedProcesses) continue;
    std::erase_if(*given, [&](const auto& entry) {
      return std::none_of(apps.begin(), apps.end(),
                          [&](const AppScan& a) { return a.pid.raw() == entry.first; });
    });
  }
  std::vector<ScanLane> lanes;
  lanes.reserve(apps.size());
  lastReadInFull_.clear();
  for (const AppScan& app : apps) {
    lanes.push_back(app.pid == selfPID ? ScanLane::own() : stickyLane(app.pid, app.isExtrasOnly()));
    if (std::holds_alternative<ScanLane::Heavy>(lanes.back().value)) planned_.insert(app.pid.raw());
  }
  balance(apps, lanes);
  for (std::size_t i = 0; i < apps.size(); ++i) {
    if (std::holds_alternative<ScanLane::Heavy>(lanes[i].value)) lastReadInFull_.emplace_back(apps[i].pid, lanes[i]);
  }
  return lanes;
}

void Lanes::balance(std::span<const AppScan> apps, std::vector<ScanLane>& lanes) {
  std::vector<double> load(heavyCount, 0.0);
  std::vector<int> served(heavyCount, 0);
  std::vector<std::size_t> heavy;
  const auto costOf = [&](std::size_t i) {
    const auto found = costOf_.find(apps[i].pid.raw());
    return found == costOf_.end() ? untimedCost : found->second;
  };
  for (std::size_t i = 0; i < apps.size(); ++i) {
    const auto* lane = std::get_if<ScanLane::Heavy>(&lanes[i].value);
    if (!lane) continue;
    heavy.push_back(i);
    load[static_cast<std::size_t>(lane->index)] += costOf(i);
    ++served[static_cast<std::size_t>(lane->index)];
  }
  // Off the busiest lane only, the cheapest first, which lose least by
  // leaving their warmed lane: each moves when the lane it leaves stays the
  // busier one, so no lane ends up slower than the one it came from.
  std::stable_sort(heavy.begin(), heavy.end(),
                   [&](std::size_t a, std::size_t b) { return costOf(a) < costOf(b); });
  for (const std::size_t i : heavy) {
    const auto from = static_cast<std::size_t>(std::get<ScanLane::Heavy>(lanes[i].value).index);
    const auto to = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    const double cost = costOf(i);
    const bool busiest = load[from] >= *std::max_element(load.begin(), load.end());
    if (to == from || !busiest || served[from] < 2 || load[to] + cost >= load[from]) continue;
    load[from] -= cost;
    load[to] += cost;
    --served[from];
    ++served[to];
    lanes[i] = ScanLane::heavy(static_cast<int>(to));
    heavyOf_[apps[i].pid.raw()] = static_cast<int>(to);
  }
}

void Lanes::noteCost(PID pid, double milliseconds) {
  std::lock_guard lock(assignedMutex_);
  costOf_[pid.raw()] = milliseconds;
}

std::vector<std::pair<PID, ScanLane>> Lanes::lastReadInFull() {
  std::lock_guard lock(assignedMutex_);
  return lastReadInFull_;
}

ScanLane Lanes::heavyLaneOf(PID pid, PID selfPID) {
  if (pid == selfPID) return ScanLane::own();
  std::lock_guard lock(assignedMutex_);
  // Shares the table `assign` uses, so a lane given here is the one a later full read gets.
  // `lastReadInFull_` stays as the last plan left it.
  return stickyLane(pid, false);
}

void Lanes::forget(PID pid) {
  std::lock_guard lock(assignedMutex_);
  lightOf_.erase(pid.raw());
  heavyOf_.erase(pid.raw());
  costOf_.erase(pid.raw());
  planned_.erase(pid.raw());
  std::erase_if(lastReadInFull_, [pid](const auto& entry) { return entry.first == pid; });
}

}  // namespace glintkey
