#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/scan/ScanReports.h"
#include "core/Geometry.h"
#include "core/HintAction.h"
#include "platform/Accessibility.h"

namespace glintkey {

/// Whether a trigger press may open labels: the two facts the gate is made of,
/// asked afresh at every press. Main thread only.
class SessionGate {
 public:
  virtual ~SessionGate() = default;

  /// This process may use the accessibility interface.
  virtual bool isProcessTrusted() = 0;
  /// Something else holds the keyboard (a password prompt, a screen locker,
  /// an open menu), so typed letters would not reach us.
  virtual bool isSecureInputActive() = 0;
};

/// Runs work off the main thread.
class BackgroundJobs {
 public:
  virtual ~BackgroundJobs() = default;

  /// Starts `work` on a background thread; `stop` is handed to it and tells it
  /// when its result is no longer wanted. The work always runs to its end.
  virtual void start(std::function<void(std::stop_token)> work, std::stop_token stop) = 0;
};

/// What to do to a chosen element.
struct ActionRequest {
  HintAction action = HintAction::press;
  /// Where a drag drops.
  std::optional<GlobalPoint> dropAt;
  /// How long to wait after the action before it counts as done: a
  /// repeating session reads the screen again at once, and the application
  /// needs a moment to show what the action did (a menu, a dialog).
  std::chrono::milliseconds settle{0};
  bool operator==(const ActionRequest&) const = default;
};

/// Acts on chosen elements where their probes live.
class ActionRunner {
 public:
  virtual ~ActionRunner() = default;

  /// Runs the action on `target`'s slot on the lane of the probe that found
  /// it, then calls `done` with the report, on that lane.
  virtual void perform(const ElementRef& target, std::function<void(PerformReport)> done) = 0;
  /// Carries out `request` on `target` as `perform` does a press. This
  /// default presses, whatever is asked.
  virtual void act(const ElementRef& target, const ActionRequest& request,
                   std::function<void(PerformReport)> done) {
    (void)request;
    perform(target, std::move(done));
  }
  /// Reads the words a search matches `targets` by (name, text), on the
  /// lanes of their probes, and calls `done` once, on whichever lane
  /// finishes last, with one string per target in order. This default reads
  /// nothing: every string is empty.
  virtual void readTexts(const std::vector<ElementRef>& targets,
                         std::function<void(std::vector<std::string>)> done) {
    done(std::vector<std::string>(targets.size()));
  }
};

/// Each job on a thread of its own. Jobs are never waited for while they
/// run; going away waits for those still running, so that none outlives the
/// lanes and the desktop it reads. Start jobs from one thread only.
class ThreadJobs final : public BackgroundJobs {
 public:
  ThreadJobs() = default;
  ~ThreadJobs() override;
  ThreadJobs(const ThreadJobs&) = delete;
  ThreadJobs& operator=(const ThreadJobs&) = delete;

  void start(std::function<void(std::stop_token)> work, std::stop_token stop) override;

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::vector<Running> running_;
};

/// The gate on the desktop: trusted when the accessibility bus is on, secure
/// input when another client holds the keyboard.
class AccessibilityGate final : public SessionGate {
 public:
  /// `accessibility` is the main thread's context; `keyboardHeldElsewhere`
  /// may be empty, and then secure input is never reported.
  AccessibilityGate(Accessibility& accessibility, std::function<bool()> keyboardHeldElsewhere);

  bool isProcessTrusted() override;
  bool isSecureInputActive() override;

 private:
  Accessibility& accessibility_;
  std::function<bool()> keyboardHeldElsewhere_;
};

}  // namespace glintkey
