/*
 * Calls are grouped by the connection that made them, one group is sent and awaited at a time, and
 * each reply lands at its call's index. With calls on the bus, socket A, the bus and A again, the
 * first pass sends 0 and 2, the second 1 and 3. The groups share one deadline, so time spent
 * waiting on one is lost to the next.
 */
#include "platform/atspi/AtspiBatch.h"

#include <systemd/sd-bus.h>

#include <algorithm>

namespace glintkey {

namespace {

bool ownedByAny(std::span<AtspiBus* const> connections, sd_bus_message* m) {
  return std::any_of(connections.begin(), connections.end(),
                     [&](const AtspiBus* connection) { return connection->owns(m); });
}

}  // namespace

AtspiBatchReplies sendByConnection(AtspiBus& bus, std::span<AtspiBus* const> sockets,
                                   std::vector<AtspiBus::Call> calls, AtspiBus::Clock::time_point until) {
  AtspiBatchReplies out;
  out.replies.resize(calls.size());
  std::vector<bool> sent(calls.size(), false);
  // Calls made on a socket that has since been dropped go through the bus.
  for (auto& c : calls) {
    sd_bus_message* m = c.message.get();
    // A null message stays as it is: callAll answers it with an InvalidArgs error.
    if (!m || bus.owns(m) || ownedByAny(sockets, m)) continue;
    c.message = bus.copyCall(m);
  }
  for (std::size_t first = 0; first < calls.size(); ++first) {
    if (sent[first]) continue;
    sd_bus_message* lead = calls[first].message.get();
    AtspiBus* connection = &bus;
    for (AtspiBus* socket : sockets) {
      if (socket->owns(lead)) connection = socket;
    }
    std::vector<std::size_t> group;
    std::vector<AtspiBus::Call> batch;
    for (std::size_t i = first; i < calls.size(); ++i) {
      if (sent[i]) continue;
      sd_bus_message* m = calls[i].message.get();
      const bool here = connection == &bus ? (!m || bus.owns(m)) : connection->owns(m);
      if (!here) continue;
      sent[i] = true;
      group.push_back(i);
      // A new reference, not a move: the original is still needed if the call must be copied for
      // the bus.
      batch.push_back({AtspiBus::Message(m ? sd_bus_message_ref(m) : nullptr), calls[i].timeoutMicroseconds});
    }
    auto answers = connection->callAll(std::move(batch), until);
    std::vector<AtspiBus::Call> retry;
    std::vector<std::size_t> retried;
    for (std::size_t k = 0; k < group.size(); ++k) {
      const std::size_t i = group[k];
      // Timeouts and error replies set `errorName` but not `errnoValue`, so they are kept and not
      // sent twice.
      if (connection != &bus && answers[k].errnoValue != 0) {
        retry.push_back({bus.copyCall(calls[i].message.get()), calls[i].timeoutMicroseconds});
        retried.push_back(i);
        continue;
      }
      out.replies[i] = std::move(answers[k]);
    }
    if (retry.empty()) continue;
    // A connection forms a single group, so it is listed at most once.
    out.broken.push_back(connection);
    auto again = bus.callAll(std::move(retry), until);
    for (std::size_t k = 0; k < retried.size(); ++k) out.replies[retried[k]] = std::move(again[k]);
  }
  return out;
}

}  // namespace glintkey
