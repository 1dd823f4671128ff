/*
 * Picks a connection for each accessibility call, builds the message on it and sends messages in
 * batches. The choice is fixed when the message is built, because sending goes by the connection
 * that made it. Each batch also carries the due questions for application socket addresses. Their
 * answers are split off the end, matched against process ids and turned into sockets that later
 * calls can use. That check sends a batch of its own, so sending can re-enter itself. Building or
 * sending needs an accessibility bus in place, so `a11y` or `useBus` must have succeeded first.
 */
#include "platform/atspi/AtspiConnections.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "platform/atspi/AtspiBatch.h"
#include "platform/atspi/AtspiProtocol.h"
#include "platform/atspi/AtspiReplies.h"

namespace glintkey {

using namespace atspi;

AtspiConnections::AtspiConnections(AtspiApplications& applications, bool applicationSockets)
    : applications_(applications), applicationSockets_(applicationSockets) {}

// One value shared by every lane in the process, atomic so that one thread may change it while
// others read it. It is read anew for each call built, so a change affects later calls but not
// messages already made.
std::atomic<float>& AtspiConnections::systemWideTimeout() {
  static std::atomic<float> seconds{0.15f};
  return seconds;
}

// The applications are cleared first because their names, processes and sockets were learned
// through the bus being replaced.
void AtspiConnections::useBus(std::unique_ptr<AtspiBus> bus) {
  applications_.clear();
  bus_ = std::move(bus);
  connectError_.clear();
}

AtspiBus* AtspiConnections::a11y() {
  if (bus_ && bus_->isOpen()) return bus_.get();
  const auto now = std::chrono::steady_clock::now();
  // A connection that served until now (the bus restarted) is made again
  // at once; only failed attempts wait.
  const bool lost = bus_ != nullptr;
  // A loss skips the wait only once: `bus_` is reset below, so if the new attempt fails, the next
  // call finds null and has to wait out the interval. The time is stamped before connecting, so
  // failed attempts count too.
  if (!lost && lastConnectAttempt_ && now - *lastConnectAttempt_ < reconnectInterval) return nullptr;
  lastConnectAttempt_ = now;
  bus_.reset();
  // Names learned on a previous bus mean nothing on a new one.
  applications_.clear();
  auto connected = AtspiBus::accessibility();
  if (!connected) {
    connectError_ = connected.error();
    return nullptr;
  }
  connectError_.clear();
  bus_ = std::move(connected).value();
  return bus_.get();
}

// A failed attempt leaves `session_` null, so the next call tries again.
AtspiBus* AtspiConnections::sessionBus() {
  if (!session_) {
    auto connected = AtspiBus::session();
    if (connected) session_ = std::move(connected).value();
  }
  return session_.get();
}

// Looks the name up without creating an entry, so asking for a timeout never makes an application
// known. The application's own timeout wins over the shared default.
uint64_t AtspiConnections::timeoutFor(const std::string& name) const {
  const AtspiApplication* application = applications_.find(name);
  const auto own = application ? application->timeout : std::nullopt;
  return microseconds(own.value_or(systemWideTimeout().load()));
}

// An application's first call normally goes through the bus: creating its socket entry here is
// what lets `addressAsks` find it during the next `send`. Once the socket serves, later calls are
// built on it.
AtspiBus* AtspiConnections::connectionFor(const std::string& name) {
  // Only applications, which have unique names, offer a socket.
  if (!applicationSockets_ || !name.starts_with(':')) return bus_.get();
  auto& socket = applications_.at(name).socket;
  if (!socket) socket.emplace();
  AtspiBus* own = socket->serving();
  return own ? own : bus_.get();
}

// The two vectors run in parallel, so the reply to ask i belongs to name i. Each socket is marked
// as asked while the list is built, before anything is sent.
std::pair<std::vector<AtspiBus::Call>, std::vector<std::string>> AtspiConnections::addressAsks() {
  std::vector<AtspiBus::Call> asks;
  std::vector<std::string> names;
  const auto now = Clock::now();
  applications_.forEach([&](const std::string& name, AtspiApplication& application) {
    if (!application.socket || !application.socket->toAskAt(now)) return;
    application.socket->asked();
    names.push_back(name);
    asks.push_back({bus_->newCall(name, rootPath, applicationInterface, "GetApplicationBusAddress"),
                    std::max(timeoutFor(name), addressTimeout)});
  });
  return {std::move(asks), std::move(names)};
}

// Works in two passes so that the owners of all new connections are looked up in one batch. Each
// socket's state is settled in the first pass, before `learnProcesses` calls `send` and with it
// `addressAsks` again.
void AtspiConnections::takeAddresses(const std::vector<std::string>& names,
                                     std::vector<AtspiBus::Reply> replies) {
  std::vector<std::string> connected;
  std::vector<std::unique_ptr<AtspiBus>> connections;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto& socket = applications_.at(names[i]).socket;
    if (!socket) socket.emplace();
    // Unasked for lack of time: asked again with a later batch.
    socket->state = replies[i].deadlinePassed ? AtspiSocket::State::toAsk : AtspiSocket::State::none;
    // Unanswered in time (a toolkit sets its socket up when first asked,
    // which can take longer than a call): asked again later.
    if (errorOf(replies[i], AtspiRequestKind::attribute) == AXError::cannotComplete) socket->ranOutOfTime();
    if (!replies[i].ok()) continue;
    const auto address = readSocketAddress(replies[i].message.get());
    if (!address) continue;
    auto connection = AtspiBus::direct(*address);
    if (!connection) continue;
    connected.push_back(names[i]);
    connections.push_back(std::move(connection).value());
  }
  if (connected.empty()) return;
  // The socket must belong to the application that named it; anything
  // else is served through the bus.
  learnProcesses(connected);
  for (std::size_t i = 0; i < connected.size(); ++i) {
    AtspiApplication& application = applications_.at(connected[i]);
    // `process` is a nested optional: the outer level says whether the bus was asked, the inner
    // whether it gave a process. Both kinds of absence become an empty owner here, and an unknown
    // id on either side rejects the socket. With owner 4120, a peer of 4120 is started, while a
    // peer of 977 is left in `connections` and closed when that vector goes.
    const auto owner = application.process.value_or(std::nullopt);
    const auto peer = connections[i]->peerProcess();
    if (!owner || !peer || owner->raw() != *peer) continue;
    application.socket->start(std::move(connections[i]),
                              Clock::now() + std::chrono::microseconds(timeoutFor(connected[i])));
  }
}

// The address asks go after the caller's calls, so the caller's replies keep their positions. With
// 3 calls and 2 asks, replies 0 to 2 are returned and replies 3 and 4 go to `takeAddresses`.
std::vector<AtspiBus::Reply> AtspiConnections::send(std::vector<AtspiBus::Call> calls) {
  auto [asks, asked] = addressAsks();
  const std::size_t callCount = calls.size();
  for (auto& ask : asks) calls.push_back(std::move(ask));
  std::vector<AtspiBus*> running;
  applications_.forEach([&](const std::string&, AtspiApplication& application) {
    if (application.socket && application.socket->state == AtspiSocket::State::running)
      running.push_back(application.socket->connection.get());
  });
  auto sent = sendByConnection(*bus_, running, std::move(calls), until());
  if (!sent.broken.empty()) {
    // Sockets are dropped only after the batch, since `running` and `broken` hold plain pointers
    // to connections the applications own.
    applications_.forEach([&](const std::string&, AtspiApplication& application) {
      auto& socket = application.socket;
      if (!socket || !socket->connection) return;
      if (std::find(sent.broken.begin(), sent.broken.end(), socket->connection.get()) != sent.broken.end())
        socket->drop();
    });
  }
  auto& replies = sent.replies;
  if (!asked.empty()) {
    std::vector<AtspiBus::Reply> addresses(std::make_move_iterator(replies.begin() + callCount),
                                           std::make_move_iterator(replies.end()));
    replies.resize(callCount);
    takeAddresses(asked, std::move(addresses));
  }
  return std::move(replies);
}

// One call gives one reply, so `front` exists; it is moved out before the temporary vector is
// destroyed.
AtspiBus::Reply AtspiConnections::sendOne(AtspiBus::Call c) {
  std::vector<AtspiBus::Call> calls;
  calls.push_back(std::move(c));
  return std::move(send(std::move(calls)).front());
}

// The message is null when the element's bus name or path is malformed, so callers check it before
// appending arguments.
AtspiBus::Call AtspiConnections::call(const AXElement& element, const char* interface, const char* member) {
  return {connectionFor(element.bus)->newCall(element.bus, element.path, interface, member),
          timeoutFor(element.bus)};
}

AtspiBus::Call AtspiConnections::getProperty(const AXElement& element, const char* interface,
                                             const char* property) {
  auto c = call(element, propertiesInterface, "Get");
  if (c.message) sd_bus_message_append(c.message.get(), "ss", interface, property);
  return c;
}

AtspiBus::Call AtspiConnections::extentsCall(const AXElement& element) {
  AtspiApplication& application = applications_.at(element.bus);
  // Noted once per application entry, when the request is built rather than when it is sent.
  // Clearing the applications starts this over.
  if (!application.framesAsked) {
    application.framesAsked = true;
    application.firstTimes->noteFrameRequest();
  }
  auto c = call(element, componentInterface, "GetExtents");
  if (c.message) sd_bus_message_append(c.message.get(), "u", screenCoordinates);
  return c;
}

AtspiBus::Call AtspiConnections::matchesCall(const AXElement& element, std::span<const uint32_t> states,
                                             std::span<const uint32_t> roles, int32_t roleMatch,
                                             bool traverse, int32_t count) {
  // A bit set of 64 states in two 32-bit words: state 33 sets bit 1 of word 1. A number of 64 or
  // more has no word and is left out. The shift is unsigned so that bit 31 is well defined.
  std::array<int32_t, 2> stateSet{};
  for (uint32_t state : states) {
    if (state / 32 < stateSet.size()) stateSet[state / 32] |= static_cast<int32_t>(1u << (state % 32));
  }
  std::array<int32_t, roleSetWords> roleSet{};
  for (uint32_t role : roles) {
    if (role / 32 < roleSet.size()) roleSet[role / 32] |= static_cast<int32_t>(1u << (role % 32));
  }
  auto c = call(element, collectionInterface, "GetMatches");
  sd_bus_message* m = c.message.get();
  if (!m) return c;
  // The match rule: states, attributes, roles and interfaces, each with
  // its match type, then whether to invert it.
  int r = sd_bus_message_open_container(m, SD_BUS_TYPE_STRUCT, "aiia{ss}iaiiasib");
  if (r >= 0) r = sd_bus_message_append_array(m, 'i', stateSet.data(), sizeof stateSet);
  if (r >= 0) r = sd_bus_message_append(m, "i", matchAll);
  if (r >= 0) r = sd_bus_message_append(m, "a{ss}", 0);
  if (r >= 0) r = sd_bus_message_append(m, "i", matchAll);
  if (r >= 0) r = sd_bus_message_append_array(m, 'i', roleSet.data(), sizeof roleSet);
  if (r >= 0) r = sd_bus_message_append(m, "i", roleMatch);
  if (r >= 0) r = sd_bus_message_append(m, "as", 0);
  if (r >= 0) r = sd_bus_message_append(m, "ib", matchAll, 0);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_append(m, "uib", sortCanonical, count, traverse ? 1 : 0);
  // A call that could not be filled in is not sent (it answers as an
  // invalid argument).
  if (r < 0) c.message.reset();
  return c;
}

// Names already known are skipped, and if none is left nothing is sent. `unknown` stays parallel
// to `calls`, which pairs each reply with its name.
void AtspiConnections::learnProcesses(const std::vector<std::string>& names) {
  std::vector<std::string> unknown;
  std::vector<AtspiBus::Call> calls;
  for (const auto& name : names) {
    if (name.empty()) continue;
    if (const AtspiApplication* known = applications_.find(name); known && known->process) continue;
    auto c = AtspiBus::Call{bus_->newCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "GetConnectionUnixProcessID"),
                            microseconds(systemWideTimeout().load())};
    if (c.message) sd_bus_message_append(c.message.get(), "s", name.c_str());
    unknown.push_back(name);
    calls.push_back(std::move(c));
  }
  if (calls.empty()) return;
  auto replies = send(std::move(calls));
  for (std::size_t i = 0; i < replies.size(); ++i) {
    // Unasked for lack of time: asked again next time.
    if (replies[i].deadlinePassed) continue;
    std::optional<PID> pid;
    if (replies[i].ok()) {
      if (auto raw = readUint(replies[i].message.get())) pid = PID(static_cast<int32_t>(*raw));
    }
    // A name whose owner is gone is remembered as such: unique names are
    // never given out again on a bus.
    auto& process = applications_.at(unknown[i]).process;
    // The entry may be filled already, by a duplicate in `names` or by a nested lookup that `send`
    // ran for new sockets; the first answer is kept.
    if (!process) process.emplace(pid);
  }
}

// `a11y` comes first because it supplies the bus `learnProcesses` sends on and forgets processes
// learned on a closed one. The entry can still be missing afterwards, for an empty name or when
// the deadline passed, hence the second check.
std::optional<PID> AtspiConnections::processOf(const std::string& name) {
  if (!a11y()) return std::nullopt;
  learnProcesses({name});
  const AtspiApplication* application = applications_.find(name);
  return application && application->process ? *application->process : std::nullopt;
}

}  // namespace glintkey
