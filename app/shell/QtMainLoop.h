#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <map>
#include <memory>

#include "app/scan/Lanes.h"
#include "platform/MainLoop.h"

namespace glintkey {

/// The main loop of the running program: Qt's event loop. File descriptors are
/// watched with socket notifiers; posted jobs are queued calls delivered by the
/// event loop of the thread that made this object. Serves both the keyboard
/// layer (`MainLoop`) and the jobs that come back from scans, lanes and
/// actions (`Executor`).
class QtMainLoop final : public MainLoop, public Executor {
 public:
  /// Must be made on the thread that runs the Qt event loop.
  QtMainLoop();
  ~QtMainLoop() override;
  QtMainLoop(const QtMainLoop&) = delete;
  QtMainLoop& operator=(const QtMainLoop&) = delete;

  /// Main thread only. A callback may unwatch or rewatch its own fd.
  void watch(int fd, std::function<void()> onReadable) override;
  void unwatch(int fd) override;
  /// Safe from any thread. Jobs run in posting order; those still queued when
  /// this object goes away never run.
  void post(std::function<void()> job) override;

  bool isWatching(int fd) const { return watched_.contains(fd); }

 private:
  struct Watch {
    std::unique_ptr<QSocketNotifier, void (*)(QSocketNotifier*)> notifier;
    std::shared_ptr<std::function<void()>> callback;
  };

  /// Receives the queued jobs; lives on the main thread.
  QObject context_;
  std::map<int, Watch> watched_;
};

}  // namespace glintkey
