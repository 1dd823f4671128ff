#pragma once

#include <deque>
#include <functional>
#include <stop_token>
#include <utility>
#include <vector>

#include "app/scan/ScanService.h"
#include "app/session/SessionServices.h"

namespace glintkey {

/// A gate whose answers the test sets.
class FakeSessionGate final : public SessionGate {
 public:
  bool trusted = true;
  bool secureInput = false;

  bool isProcessTrusted() override { return trusted; }
  bool isSecureInputActive() override { return secureInput; }
};

/// Background jobs that wait until the test runs them, on the test's thread.
class ManualJobs final : public BackgroundJobs {
 public:
  struct Job {
    std::function<void(std::stop_token)> work;
    std::stop_token stop;
  };
  /// Every job started, oldest first; run ones stay listed.
  std::vector<Job> started;

  void start(std::function<void(std::stop_token)> work, std::stop_token stop) override {
    started.push_back({std::move(work), std::move(stop)});
  }
  /// Runs the job started `index`-th (from 0) to its end.
  void run(std::size_t index) { started.at(index).work(started.at(index).stop); }
};

/// Scans that answer with reports the test queues, and remember how each was
/// asked.
class FakeScanService final : public ScanService {
 public:
  /// Handed out in order; an empty report once they run out.
  std::deque<ScanReport> reports;
  std::vector<RunningApps> asked;
  /// Whether each scan had been asked to stop by the time it ran.
  std::vector<bool> stoppedOnEntry;
  int startedAhead = 0;

  void startAhead() override { ++startedAhead; }

  ScanReport scan(const RunningApps& running, std::stop_token cancellation) override {
    asked.push_back(running);
    stoppedOnEntry.push_back(cancellation.stop_requested());
    if (reports.empty()) return {};
    ScanReport report = std::move(reports.front());
    reports.pop_front();
    return report;
  }
};

/// Actions that wait until the test finishes them.
class FakeActionRunner final : public ActionRunner {
 public:
  std::vector<ElementRef> targets;
  std::deque<std::function<void(PerformReport)>> waiting;

  /// What each action asked for, in order (presses through `perform` too).
  std::vector<ActionRequest> requests;

  void perform(const ElementRef& target, std::function<void(PerformReport)> done) override {
    act(target, ActionRequest{}, std::move(done));
  }
  void act(const ElementRef& target, const ActionRequest& request,
           std::function<void(PerformReport)> done) override {
    targets.push_back(target);
    requests.push_back(request);
    waiting.push_back(std::move(done));
  }
  /// The targets of each words read asked for, in order.
  std::vector<std::vector<ElementRef>> textsAsked;
  std::deque<std::function<void(std::vector<std::string>)>> textsWaiting;

  void readTexts(const std::vector<ElementRef>& asked,
                 std::function<void(std::vector<std::string>)> done) override {
    textsAsked.push_back(asked);
    textsWaiting.push_back(std::move(done));
  }
  /// Answers the oldest words read still waiting with `texts`.
  void finishTexts(std::vector<std::string> texts) {
    auto done = std::move(textsWaiting.front());
    textsWaiting.pop_front();
    done(std::move(texts));
  }
  /// Ends the oldest action still running with `report`, as its lane would.
  void finish(PerformReport report) {
    auto done = std::move(waiting.front());
    waiting.pop_front();
    done(std::move(report));
  }
};

}  // namespace glintkey
