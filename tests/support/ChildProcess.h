#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/Identifiers.h"

extern char** environ;

// Child processes for the tests and benchmarks that need a real desktop: the
// X server, the window manager and the helper windows of other processes.
namespace glintkey::testsupport {

using namespace std::chrono_literals;

// A child process, ended (SIGTERM, then reaped) when this goes away.
class Child {
 public:
  Child() = default;
  Child(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}
  Child(Child&& o) noexcept { *this = std::move(o); }
  Child& operator=(Child&& o) noexcept {
    stop();
    pid_ = std::exchange(o.pid_, -1);
    input_ = std::exchange(o.input_, -1);
    output_ = std::exchange(o.output_, -1);
    return *this;
  }
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }
  PID processID() const { return PID(pid_); }

  // One line of the child's output, without its newline; empty when none
  // arrives before the deadline.
  std::string readLine(std::chrono::milliseconds patience = 10s) const {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{output_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char ch;
      if (read(output_, &ch, 1) != 1) break;
      if (ch == '\n') return line;
      line.push_back(ch);
    }
    return {};
  }

  void stop() {
    if (input_ >= 0) close(std::exchange(input_, -1));
    if (output_ >= 0) close(std::exchange(output_, -1));
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(std::exchange(pid_, -1), nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

/// Where a child's standard error goes.
enum class Diagnostics { shown, discarded };

// Starts `argv` with DISPLAY set to `display` (when given), its standard input
// and output on pipes, and `keep` left open in the child.

inline Child spawn(const std::vector<std::string>& argv, const std::string& display, int keep = -1,
                   Diagnostics diagnostics = Diagnostics::shown) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (diagnostics == Diagnostics::discarded) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).starts_with("DISPLAY=")) continue;
    env.emplace_back(*e);
  }
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (auto& a : argvCopy) args.push_back(a.data());
  args.push_back(nullptr);

  if (keep >= 0) fcntl(keep, F_SETFD, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  if (keep >= 0) fcntl(keep, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return {};
  }
  return Child(pid, in[1], out[0]);
}

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

/// Whether the test runs inside the headless desktop (an X display and a
/// session bus).
inline bool insideHeadlessDesktop() {
  return std::getenv("DISPLAY") != nullptr && std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

/// The X display the test runs on; empty without one.
inline std::string display() { return std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""; }

}  // namespace glintkey::testsupport
