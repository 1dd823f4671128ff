#include "app/scan/Lanes.h"

#include <pthread.h>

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
    arrived_.wait_for(lock, 2ms, [this] { return !jobs_.empty(); });
  }
}

WorkerThreadExecutor::WorkerThreadExecutor() : thread_([this] { run(); }) {}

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
  void run() {
    // Thread names are limited to 15 characters: "ax.heavy.5".
    const std::string shortName = label_.substr(label_.find("ax."));
    pthread_setname_np(pthread_self(), shortName.substr(0, 15).c_str());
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

}  // namespace glintkey
