/*
 * Takes an application's own connection from its start to serving, one step at each call of
 * serving(); a null result sends the caller to the bus.
 */
#include "platform/atspi/AtspiSocket.h"

#include <utility>

#include "platform/atspi/AtspiProtocol.h"

namespace glintkey {

void AtspiSocket::start(std::unique_ptr<AtspiBus> connected, AtspiBus::Clock::time_point by) {
  state = State::starting;
  runningBy = by;
  connection = std::move(connected);
}

AtspiBus* AtspiSocket::serving() {
  if (state == State::starting) {
    if (connection->advanceSetUp()) {
      state = State::running;
    } else if (!connection->isOpen()) {
      drop();
    } else if (AtspiBus::Clock::now() >= runningBy) {
      ranOutOfTime();
    }
  }
  // Also catches a connection that closed during the very call that finished its set-up.
  if (state == State::running && !connection->isOpen()) drop();
  return state == State::running ? connection.get() : nullptr;
}

void AtspiSocket::ranOutOfTime() {
  connection.reset();
  // Timeouts one to four return to toAsk; at the fifth, 5 < 5 fails.
  const bool again = ++timedOut < maxTries;
  state = again ? State::toAsk : State::none;
  askAgainAt = AtspiBus::Clock::now() + atspi::reconnectInterval;
}

void AtspiSocket::drop() {
  state = State::none;
  connection.reset();
}

}  // namespace glintkey
