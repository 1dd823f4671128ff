// platform/atspi/: one lane's connections: the accessibility bus, the session bus, and each
// application's own socket; the calls made on them and the processes behind them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiApplication.h"
#include "platform/atspi/AtspiBus.h"

namespace glintkey {

/// The connections of one lane. The accessibility bus is made on first use;
/// an application that offers its own socket is spoken to over it once it
/// runs (no bus daemon between, so each call costs about half), the bus
/// serving it meanwhile. Every call made here is bounded by the call
/// deadline.
class AtspiConnections {
 public:
  using Clock = AtspiBus::Clock;

  /// With `applicationSockets`, applications that offer their own socket
  /// are spoken to over it; without, every call goes through the bus.
  AtspiConnections(AtspiApplications& applications, bool applicationSockets);

  /// The reply timeout every lane uses unless an application has its own,
  /// in seconds. Process-wide.
  static std::atomic<float>& systemWideTimeout();

  /// Makes `bus` this lane's accessibility bus (a peer in tests).
  void useBus(std::unique_ptr<AtspiBus> bus);
  /// The lane's accessibility-bus connection, made on first use; null when
  /// there is none. A bus that was not there yet (the program started before
  /// the session's accessibility bus) or has closed is tried again, at most
  /// once per `atspi::reconnectInterval`, so a lane does not stay cut off
  /// for good; applications learned on a previous bus are forgotten.
  AtspiBus* a11y();
  /// The connection `a11y` made last; null before.
  AtspiBus* bus() const { return bus_.get(); }
  /// The session bus, made on first use; null when there is none.
  AtspiBus* sessionBus();
  /// Why the accessibility bus could not be reached; empty when it was.
  const std::string& connectError() const { return connectError_; }
  bool applicationSockets() const { return applicationSockets_; }

  /// No request runs past this (`Accessibility::setCallDeadline`).
  std::optional<Clock::time_point> deadline;
  Clock::time_point until() const { return deadline.value_or(Clock::time_point::max()); }
  /// The least timeout of socket address requests, in microseconds: longer
  /// while warming up.
  uint64_t addressTimeout = 0;

  /// The reply timeout of calls to the application behind bus name `name`.
  uint64_t timeoutFor(const std::string& name) const;

  /// The connection that serves an application: its own socket where it
  /// offers one and it runs, else the bus. A socket that does not run within
  /// one call timeout (an application that accepts a connection and never
  /// answers), that belongs to another process, or whose address is not a
  /// single local socket is never used.
  AtspiBus* connectionFor(const std::string& name);

  /// Sends each call on the connection it was made on, in one round trip
  /// per connection; applications new to this lane are asked for their
  /// sockets in the same round trip. Calls whose application socket broke
  /// are sent again through the bus, which then serves that application.
  std::vector<AtspiBus::Reply> send(std::vector<AtspiBus::Call> calls);
  AtspiBus::Reply sendOne(AtspiBus::Call call);

  AtspiBus::Call call(const AXElement& element, const char* interface, const char* member);
  AtspiBus::Call getProperty(const AXElement& element, const char* interface, const char* property);
  /// An extents request in screen coordinates; the application's first
  /// one is noted (`AtspiFirstTimes::noteFrameRequest`).
  AtspiBus::Call extentsCall(const AXElement& element);
  /// A collection query of the descendants of `element` (only its children
  /// unless `traverse`) that have every state of `states` and whose role is
  /// among `roles` (`roleMatch` any; all with no roles asks for any role),
  /// in tree order; at most `count` (0: all).
  AtspiBus::Call matchesCall(const AXElement& element, std::span<const uint32_t> states,
                             std::span<const uint32_t> roles, int32_t roleMatch, bool traverse,
                             int32_t count = 0);

  /// The processes of the given bus names, asked together for those not
  /// known yet.
  void learnProcesses(const std::vector<std::string>& names);
  /// The process behind a bus name; absent when the bus does not know it.
  std::optional<PID> processOf(const std::string& name);

 private:
  std::pair<std::vector<AtspiBus::Call>, std::vector<std::string>> addressAsks();
  void takeAddresses(const std::vector<std::string>& names, std::vector<AtspiBus::Reply> replies);

  AtspiApplications& applications_;
  bool applicationSockets_;
  std::unique_ptr<AtspiBus> bus_;
  std::unique_ptr<AtspiBus> session_;
  std::optional<std::chrono::steady_clock::time_point> lastConnectAttempt_;
  std::string connectError_;
};

}  // namespace glintkey
