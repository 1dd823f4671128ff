// platform/atspi/: an application's own socket and the states it goes through before it serves.
#pragma once

#include <memory>

#include "platform/atspi/AtspiBus.h"

namespace glintkey {

/// An application's own socket, as one lane knows it. Nothing ever waits
/// for it: its address is asked along with a batch through the bus, its
/// set-up moves along with each later call, and the bus serves the
/// application until it runs.
struct AtspiSocket {
  /// How often the socket is tried when its address request or its set-up
  /// ran out of time (a toolkit still starting up, a loaded machine), at
  /// most once per `atspi::reconnectInterval`. One that never comes up is
  /// then served through the bus.
  static constexpr int maxTries = 5;

  enum class State : uint8_t {
    /// Its address is to be asked, with the next batch through the bus.
    toAsk,
    /// Asked; the answer has not come back yet.
    asked,
    /// Connected; its set-up runs alongside the application's calls.
    starting,
    running,
    /// None offered, or it failed: the bus serves the application.
    none,
  };
  State state = State::toAsk;
  std::unique_ptr<AtspiBus> connection;
  /// When the set-up must be done by.
  AtspiBus::Clock::time_point runningBy;
  /// Tries that ran out of time so far, and when the next may be made.
  int timedOut = 0;
  AtspiBus::Clock::time_point askAgainAt{};
  /// Address requests sent.
  int asks = 0;

  /// Whether its address is to be asked now.
  bool toAskAt(AtspiBus::Clock::time_point now) const { return state == State::toAsk && now >= askAgainAt; }
  /// The address request was sent.
  void asked() {
    state = State::asked;
    ++asks;
  }
  /// Connected to the address the application gave: running once its set-up
  /// is done, which must be by `by`.
  void start(std::unique_ptr<AtspiBus> connected, AtspiBus::Clock::time_point by);
  /// Moves the set-up along without waiting; the connection when it serves
  /// the application, else null (the bus serves it).
  AtspiBus* serving();
  /// The address request or the set-up ran out of time: asked again later,
  /// unless it has done so too often.
  void ranOutOfTime();
  /// None offered, or it failed: the bus serves the application from now on.
  void drop();
};

}  // namespace glintkey
