/*
 * Runs a thread that pings the main loop through a pipe and compares the time of its last answer
 * with the limit. The loop's callback and arm() stamp the atomic lastSign_, which run() reads.
 * armed_ and stopping_ are guarded by mutex_, and wake_ announces a change that the thread must
 * see at once.
 */
#include "platform/x11/X11GrabWatchdog.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace glintkey {

X11GrabWatchdog::X11GrabWatchdog(MainLoop& loop, int connectionFd, std::chrono::milliseconds limit)
    : loop_(loop), connectionFd_(connectionFd), limit_(limit) {
  if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  lastSign_ = Clock::now().time_since_epoch().count();
  // Draining ends when the non-blocking read finds the pipe empty; leftover bytes would keep it
  // readable.
  loop_.watch(pipe_[0], [this] {
    char buffer[64];
    while (::read(pipe_[0], buffer, sizeof buffer) > 0) {
    }
    lastSign_ = Clock::now().time_since_epoch().count();
  });
  thread_ = std::thread([this] { run(); });
}

X11GrabWatchdog::~X11GrabWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The thread writes to the pipe, so it must have ended before the descriptors are closed.
  if (thread_.joinable()) thread_.join();
  if (pipe_[0] >= 0) {
    loop_.unwatch(pipe_[0]);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
}

void X11GrabWatchdog::arm() {
  // No pings are sent while disarmed, so an old stamp would count as silence and fire at the first
  // check.
  lastSign_ = Clock::now().time_since_epoch().count();
  {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  wake_.notify_all();
}

void X11GrabWatchdog::disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
}

void X11GrabWatchdog::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!armed_) {
      wake_.wait(lock, [this] { return stopping_ || armed_; });
      continue;
    }
    // Asked four times within the limit, so a loop that answers is never
    // silent for longer than a quarter of it plus its own delay.
    wake_.wait_for(lock, limit_ / 4, [this] { return stopping_ || !armed_; });
    if (stopping_ || !armed_ || fired_) continue;
    const auto silent = Clock::now() - Clock::time_point(Clock::duration(lastSign_.load()));
    if (silent > limit_) {
      // Only a system call: Xlib is not to be touched from this thread.
      ::shutdown(connectionFd_, SHUT_RDWR);
      fired_ = true;
      std::fputs(
          "glintkey: the main loop stopped answering while the keyboard was grabbed; "
          "its X connection is closed to free the keyboard\n",
          stderr);
      continue;
    }
    const char sign = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipe_[1], &sign, 1);
  }
}

}  // namespace glintkey
