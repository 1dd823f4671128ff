#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace glintkey {

/// The lock that makes a program the only one for its user and display: an
/// exclusive `flock` on a file in the user's runtime folder, held for as
/// long as the program runs. The kernel decides between simultaneous starts
/// and lets go when the holder ends, however it ends, so a crash leaves
/// nothing to clean up; nothing is decided by asking the socket.
class InstanceLock {
 public:
  /// Another process holds the lock.
  struct HeldElsewhere {
    bool operator==(const HeldElsewhere&) const = default;
  };
  /// The lock file cannot be used; why.
  struct Failed {
    std::string reason;
    bool operator==(const Failed&) const = default;
  };
  using Outcome = std::variant<InstanceLock, HeldElsewhere, Failed>;

  /// `$XDG_RUNTIME_DIR/glintkey-<display>.lock`, next to the automation
  /// socket; none without both variables.
  static std::optional<std::string> standardPath();

  /// Takes the lock at `path` (made with the user's permissions alone if
  /// missing) without waiting.
  static Outcome acquire(const std::string& path);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

/// What a start of the program does about the one-per-display rule.
namespace SingleInstance {

/// How long a later start waits for the running program to answer: one
/// busy with a long scan, or still starting, is waited for, never replaced.
inline constexpr std::chrono::seconds handOverPatience{30};

/// This start runs: with the lock, or without one where none can be taken
/// (no runtime folder, so no socket either).
struct Run {
  std::optional<InstanceLock> lock;
};
/// This start ends with `exitStatus`: it handed over to the running
/// program, or the rule could not be kept.
struct End {
  int exitStatus = 0;
};

/// Takes the lock, or hands over to the program that holds it: asks it to
/// bring its settings window forward over the automation socket, waiting
/// up to `handOverPatience` (a holder that ends meanwhile leaves the lock
/// to this start). Why a start ends is written to standard error.
std::variant<Run, End> claim();

}  // namespace SingleInstance

}  // namespace glintkey
