// platform/atspi/: batching: calls sent together, one round trip per connection, and the routing of
// each reply of an attribute read to the element it concerns.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiBus.h"

namespace glintkey {

/// The replies of a batch, in the order of its calls, and the application
/// sockets that broke while it was sent.
struct AtspiBatchReplies {
  std::vector<AtspiBus::Reply> replies;
  std::vector<AtspiBus*> broken;
};

/// Sends each call on the connection it was made on: `bus` or one of the
/// running application `sockets`, in one round trip per connection. A call
/// made on a connection that is neither (a socket dropped since) goes
/// through the bus, and so do again the calls of a socket that broke
/// (a transport failure), which is then listed as broken. No call waits
/// past `until`.
AtspiBatchReplies sendByConnection(AtspiBus& bus, std::span<AtspiBus* const> sockets,
                                   std::vector<AtspiBus::Call> calls, AtspiBus::Clock::time_point until);

/// The calls of many elements' reads, sent together, each reply routed to
/// the part of the read it answers. A call on the element itself that fails
/// for the element fails its whole read; one on another element (its
/// parent) only when the application stopped answering or time ran out.
template <typename Target>
class AtspiReadBatch {
 public:
  /// Puts a reply in place: its code and, on success, its message (else null).
  using Take = void (*)(Target&, int32_t, sd_bus_message*);
  using Send = std::function<std::vector<AtspiBus::Reply>(std::vector<AtspiBus::Call>)>;
  /// The result number of a reply.
  using Code = int32_t (*)(const AtspiBus::Reply&);
  /// Whether a code fails the whole read, for a call on the element itself
  /// and for one on another element.
  using Fails = bool (*)(int32_t);

  AtspiReadBatch(Send send, Code code, Fails failsOwn, Fails failsOther)
      : send_(std::move(send)), code_(code), failsOwn_(failsOwn), failsOther_(failsOther) {}

  enum class On : uint8_t { element, other };
  void add(Target& target, AtspiBus::Call call, Take take, On on = On::element) {
    calls_.push_back(std::move(call));
    routes_.push_back({&target, take, on});
  }
  bool empty() const { return calls_.empty(); }

  /// Sends what was added and routes the replies; a target whose read has
  /// failed already takes none.
  void sendAll() {
    auto replies = send_(std::move(calls_));
    for (std::size_t k = 0; k < replies.size(); ++k) {
      Target& target = *routes_[k].target;
      if (target.failure != AXError::success) continue;
      const int32_t code = code_(replies[k]);
      if (routes_[k].on == On::element ? failsOwn_(code) : failsOther_(code)) {
        target.failure = code;
        continue;
      }
      routes_[k].take(target, code, code == AXError::success ? replies[k].message.get() : nullptr);
    }
    calls_.clear();
    routes_.clear();
  }

 private:
  struct Route {
    Target* target;
    Take take;
    On on;
  };
  Send send_;
  Code code_;
  Fails failsOwn_;
  Fails failsOther_;
  std::vector<AtspiBus::Call> calls_;
  std::vector<Route> routes_;
};

}  // namespace glintkey
