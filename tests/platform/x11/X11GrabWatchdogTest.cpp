#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/MainLoop.h"
#include "platform/x11/X11GrabWatchdog.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;

/// A socket pair standing in for the X connection: the watchdog shuts one
/// end, and the other end then reads the end of the stream.
class Connection {
 public:
  Connection() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  ~Connection() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int ours() const { return fds_[0]; }
  /// Whether the server's end has seen the connection end.
  bool wasShutDown() const {
    pollfd p{fds_[1], POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char byte;
    return ::recv(fds_[1], &byte, 1, MSG_DONTWAIT) == 0;
  }

 private:
  int fds_[2] = {-1, -1};
};

/// Keeps the loop answering for `span`.
void pumpFor(PolledMainLoop& loop, std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) loop.pump(10ms);
}

TEST(X11GrabWatchdog, AnsweringLoopKeepsTheConnection) {
  PolledMainLoop loop;
  Connection connection;
  X11GrabWatchdog watchdog(loop, connection.ours(), 300ms);
  watchdog.arm();
  pumpFor(loop, 700ms);
  EXPECT_FALSE(watchdog.hasFired());
  EXPECT_FALSE(connection.wasShutDown());
}

TEST(X11GrabWatchdog, StalledLoopWhileArmedLosesTheConnection) {
  PolledMainLoop loop;
  Connection connection;
  X11GrabWatchdog watchdog(loop, connection.ours(), 300ms);
  watchdog.arm();
  std::this_thread::sleep_for(1000ms);  // the main loop hangs
  EXPECT_TRUE(watchdog.hasFired());
  EXPECT_TRUE(connection.wasShutDown());
}

TEST(X11GrabWatchdog, StalledLoopWithoutAGrabIsLeftAlone) {
  PolledMainLoop loop;
  Connection connection;
  X11GrabWatchdog watchdog(loop, connection.ours(), 300ms);
  watchdog.arm();
  pumpFor(loop, 200ms);
  watchdog.disarm();
  std::this_thread::sleep_for(600ms);
  EXPECT_FALSE(watchdog.hasFired());
  // Armed again after a long quiet time: the quiet time before does not count.
  watchdog.arm();
  pumpFor(loop, 200ms);
  EXPECT_FALSE(watchdog.hasFired());
  EXPECT_FALSE(connection.wasShutDown());
}

}  // namespace
}  // namespace glintkey
