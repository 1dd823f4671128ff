#pragma once

#include <poll.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace glintkey {

/// The main thread's event loop, as far as the keyboard layer needs it. The X
/// connection of the hot key and the key capture is read where the rest of the
/// shell runs, so their callbacks arrive on the main thread. The application
/// backs this with its GUI loop; tests and tools pump a `PolledMainLoop`.
class MainLoop {
 public:
  virtual ~MainLoop() = default;

  /// Calls `onReadable` on the main thread whenever `fd` has data to read,
  /// until `unwatch(fd)`. Watching an fd again replaces its callback.
  virtual void watch(int fd, std::function<void()> onReadable) = 0;
  virtual void unwatch(int fd) = 0;
  /// Runs `job` on the main thread after the current callback returns. Used
  /// for work that must not re-enter the caller, such as reading events that a
  /// synchronous request left queued in memory, where no fd will wake us.
  virtual void post(std::function<void()> job) = 0;
};

/// A `MainLoop` driven by hand with poll(2), for tests and tools without a GUI
/// loop. Single-threaded: everything happens inside `pump`.
class PolledMainLoop final : public MainLoop {
 public:
  void watch(int fd, std::function<void()> onReadable) override { watched_[fd] = std::move(onReadable); }
  void unwatch(int fd) override { watched_.erase(fd); }
  void post(std::function<void()> job) override { posted_.push_back(std::move(job)); }

  /// Runs posted jobs, then waits up to `timeout` for a watched fd and runs the
  /// callbacks of those that became readable, then posted jobs again. Returns
  /// whether anything ran.
  bool pump(std::chrono::milliseconds timeout) {
    bool ran = runPosted();
    std::vector<pollfd> fds;
    for (const auto& [fd, _] : watched_) fds.push_back(pollfd{fd, POLLIN, 0});
    const int waitMs = ran ? 0 : static_cast<int>(timeout.count());
    if (!fds.empty() && ::poll(fds.data(), fds.size(), waitMs) > 0) {
      for (const pollfd& p : fds) {
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        auto it = watched_.find(p.fd);
        if (it == watched_.end()) continue;
        auto callback = it->second;  // the callback may unwatch its own fd
        callback();
        ran = true;
      }
    }
    return runPosted() || ran;
  }

  /// Pumps until `done()` holds or `limit` has passed; returns `done()`.
  template <typename Predicate>
  bool pumpUntil(Predicate done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return done();
      pump(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(until - now),
                    std::chrono::milliseconds(20)));
    }
    return true;
  }

 private:
  bool runPosted() {
    bool ran = false;
    while (!posted_.empty()) {
      auto job = std::move(posted_.front());
      posted_.pop_front();
      job();
      ran = true;
    }
    return ran;
  }

  std::map<int, std::function<void()>> watched_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace glintkey
