#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"

struct sd_bus;
struct sd_bus_message;

namespace glintkey {

/// One connection to a D-Bus bus with pipelined method calls: a batch of
/// requests is written at once and their replies are awaited together, so a
/// batch costs one round trip however many calls it holds.
///
/// Not thread-safe: a connection belongs to one lane.
class AtspiBus {
 public:
  struct MessageUnref {
    void operator()(sd_bus_message* message) const;
  };
  using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
  using Clock = std::chrono::steady_clock;

  /// The outcome of one call: the reply, or the bus error name, or the
  /// transport failure as a negative errno.
  struct Reply {
    Message message;
    std::string errorName;
    int errnoValue = 0;
    /// Unanswered because the batch's deadline came first (`errorName` is
    /// then NoReply too): the other side may well have answered later.
    bool deadlinePassed = false;
    bool ok() const { return message != nullptr && errorName.empty() && errnoValue == 0; }
  };

  struct Call {
    Message message;
    /// The reply timeout of this call.
    uint64_t timeoutMicroseconds = 0;
  };

  /// The session bus of the environment.
  static Result<std::unique_ptr<AtspiBus>, std::string> session();
  /// The address of the accessibility bus, as the session bus's a11y bus
  /// launcher gives it out.
  static Result<std::string, std::string> accessibilityAddress();
  /// The accessibility bus, whose address the session bus's a11y bus
  /// launcher gives out.
  static Result<std::unique_ptr<AtspiBus>, std::string> accessibility();

  /// A peer-to-peer connection over a connected socket, which it takes
  /// over: no bus daemon between, so calls need no destination.
  static Result<std::unique_ptr<AtspiBus>, std::string> peer(int fd);
  /// A peer-to-peer connection to the socket an application gave out. Only
  /// a single local socket address ("unix:path=" or "unix:abstract=") is
  /// accepted: the address comes from another process, and other transports
  /// could run programs or leave the machine.
  static Result<std::unique_ptr<AtspiBus>, std::string> direct(std::string_view address);
  /// Whether `address` is one `direct` accepts.
  static bool isLocalSocketAddress(std::string_view address);

  /// Closes the connection without waiting: a peer whose set-up never
  /// finished would otherwise hold the caller until the set-up times out.
  ~AtspiBus();
  AtspiBus(const AtspiBus&) = delete;
  AtspiBus& operator=(const AtspiBus&) = delete;

  /// A method call message to be filled with its arguments; null when the
  /// names are malformed (a bus name or path that another process sent). An
  /// empty destination is for peer connections.
  Message newCall(std::string_view destination, std::string_view path, std::string_view interface,
                  std::string_view member);

  /// The same call (destination, path, member and arguments) made anew on
  /// this connection, from a message built for another; null when it
  /// cannot be copied.
  Message copyCall(sd_bus_message* call);
  /// Whether the message was made on this connection.
  bool owns(sd_bus_message* message) const;

  /// Sends every call, then waits until each has its reply, its timeout or
  /// `deadline`, whichever comes first. A call's timeout counts from the
  /// moment its destination last answered in this batch (a process answers
  /// a batch one call after the other). Past `deadline` nothing is sent.
  /// Replies are in the order of the calls; a null call gives an
  /// "org.freedesktop.DBus.Error.InvalidArgs" reply without being sent.
  std::vector<Reply> callAll(std::vector<Call> calls, Clock::time_point deadline = Clock::time_point::max());
  Reply call(Call call, Clock::time_point deadline = Clock::time_point::max());
  /// Sends a call whose reply nobody waits for.
  void sendWithoutReply(Message message);

  /// False once the connection has closed (the bus went away).
  bool isOpen() const;
  /// True once the connection is set up (authenticated) and can carry calls.
  bool isRunning() const;
  /// Moves the connection's set-up along as far as it goes without waiting
  /// for the other side; true once it is running.
  bool advanceSetUp();
  /// `advanceSetUp`, waiting for the other side until `by`; true once it
  /// is running.
  bool waitUntilRunning(Clock::time_point by);
  /// This connection's unique name.
  std::string uniqueName() const;
  /// The process at the other end of a peer connection.
  std::optional<int32_t> peerProcess() const;
  sd_bus* raw() const { return bus_; }

 private:
  explicit AtspiBus(sd_bus* bus) : bus_(bus) {}
  sd_bus* bus_;
};

}  // namespace glintkey
