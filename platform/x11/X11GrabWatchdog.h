#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/MainLoop.h"

namespace glintkey {

/// Frees the keyboard when the main loop stops answering while it is
/// grabbed. A grab lives as long as the X connection that holds it, and a
/// main loop that hangs (a deadlock, an endless loop) would keep the user's
/// keyboard from every application. A thread of its own asks the loop for a
/// sign of life four times per `limit` through a pipe the loop watches; when
/// none has come for `limit` while armed, it shuts the connection's socket
/// down, and the server drops the connection's grabs at once. (Xlib then
/// ends the process at its next call on that connection.) A stopped process
/// (SIGSTOP) stops this thread too: only the server's end of the connection
/// can help then.
class X11GrabWatchdog {
 public:
  /// Watches `connectionFd`, the socket of the connection whose grabs it
  /// guards; the loop must outlive this object. Main thread.
  X11GrabWatchdog(MainLoop& loop, int connectionFd, std::chrono::milliseconds limit = kStandardLimit);
  ~X11GrabWatchdog();
  X11GrabWatchdog(const X11GrabWatchdog&) = delete;
  X11GrabWatchdog& operator=(const X11GrabWatchdog&) = delete;

  /// A grab is held from now on. Main thread.
  void arm();
  /// No grab is held any more. Main thread.
  void disarm();
  /// Whether it has shut the connection down.
  bool hasFired() const { return fired_.load(); }

  /// Long enough for a busy main loop (a slow redraw, a burst of events),
  /// short enough that a user whose keyboard stopped answering is not left
  /// wondering for long.
  static constexpr std::chrono::milliseconds kStandardLimit{2500};

 private:
  using Clock = std::chrono::steady_clock;
  void run();

  MainLoop& loop_;
  const int connectionFd_;
  const std::chrono::milliseconds limit_;
  int pipe_[2] = {-1, -1};
  std::atomic<Clock::rep> lastSign_{0};
  std::atomic<bool> fired_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool armed_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace glintkey
