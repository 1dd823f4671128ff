#include "platform/atspi/AtspiBus.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace glintkey {

namespace {

constexpr uint64_t addressTimeoutMicroseconds = 2'000'000;
constexpr uint64_t backstopTimeoutMicroseconds = 25'000'000;

using Clock = AtspiBus::Clock;

constexpr const char* noReply = "org.freedesktop.DBus.Error.NoReply";

/// One process a batch is sent to: replies come back from it one after
/// the other.
struct Destination {
  /// When it last answered anything in this batch; the batch's send time
  /// until then.
  Clock::time_point lastAnswer;
  /// The shortest timeout among its calls.
  uint64_t shortestTimeoutMicroseconds = UINT64_MAX;
  /// Its calls still without a reply.
  std::size_t waiting = 0;
};

struct PendingCall {
  AtspiBus::Reply* reply = nullptr;
  std::size_t* remaining = nullptr;
  sd_bus_slot* slot = nullptr;
  Destination* destination = nullptr;
  bool done = false;
};

int onReply(sd_bus_message* message, void* userdata, sd_bus_error* /*unused*/) {
  auto* pending = static_cast<PendingCall*>(userdata);
  if (pending->done) return 0;
  pending->reply->message.reset(sd_bus_message_ref(message));
  if (sd_bus_message_is_method_error(message, nullptr)) {
    const sd_bus_error* error = sd_bus_message_get_error(message);
    pending->reply->errorName = error && error->name ? error->name : "org.freedesktop.DBus.Error.Failed";
  }
  pending->destination->lastAnswer = Clock::now();
  --pending->destination->waiting;
  pending->done = true;
  --*pending->remaining;
  return 0;
}

/// The calls of one batch and their replies while they are out. The pending
/// calls point into it: it stays where it was made.
struct InFlight {
  explicit InFlight(std::size_t count) : replies(count), pending(count) {}
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

  std::vector<AtspiBus::Reply> replies;
  std::vector<PendingCall> pending;
  /// Node-based: the pending calls point into it. Keyed by copies of the
  /// names: sending a message seals it, which may move its header.
  std::unordered_map<std::string, Destination> destinations;
  std::size_t remaining = 0;
};

/// Sending a large batch takes time of its own: the clock is read again
/// every so many calls.
constexpr std::size_t callsBetweenClockReads = 64;

/// Writes every call of the batch; past `deadline` none is sent.
void sendCalls(sd_bus* bus, const std::vector<AtspiBus::Call>& calls, Clock::time_point deadline,
               InFlight& batch) {
  auto& replies = batch.replies;
  auto& pending = batch.pending;
  auto& destinations = batch.destinations;
  auto& remaining = batch.remaining;
  bool tooLate = Clock::now() >= deadline;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (i % callsBetweenClockReads == 0 && i > 0 && !tooLate) tooLate = Clock::now() >= deadline;
    pending[i].reply = &replies[i];
    pending[i].remaining = &remaining;
    if (!calls[i].message) {
      replies[i].errorName = "org.freedesktop.DBus.Error.InvalidArgs";
      pending[i].done = true;
      continue;
    }
    if (tooLate) {
      replies[i].errorName = noReply;
      replies[i].deadlinePassed = true;
      pending[i].done = true;
      continue;
    }
    const char* destination = sd_bus_message_get_destination(calls[i].message.get());
    Destination& to = destinations[destination ? destination : ""];
    to.shortestTimeoutMicroseconds = std::min(to.shortestTimeoutMicroseconds, calls[i].timeoutMicroseconds);
    pending[i].destination = &to;
    ++to.waiting;
    ++remaining;
    // sd-bus's own timeout is only a backstop; the silence rule below decides.
    const int r = sd_bus_call_async(bus, &pending[i].slot, calls[i].message.get(), onReply, &pending[i],
                                    backstopTimeoutMicroseconds);
    if (r < 0) {
      replies[i].errnoValue = r;
      pending[i].done = true;
      --to.waiting;
      --remaining;
    }
  }
}

/// Waits until each call has its reply, its timeout or `deadline`.
void awaitReplies(sd_bus* bus, const std::vector<AtspiBus::Call>& calls, Clock::time_point deadline,
                  InFlight& batch) {
  auto& pending = batch.pending;
  auto& destinations = batch.destinations;
  auto& remaining = batch.remaining;
  // A process answers a batch one call after the other, so a call's timeout
  // runs from the moment its process last answered, not from when the batch
  // was sent: a busy application that keeps answering finishes a long batch,
  // while one that falls silent for a call's timeout fails what is left.
  // Either way nothing waits past the deadline, however steadily a process
  // drips its answers.
  const auto sent = Clock::now();
  for (auto& [name, to] : destinations) to.lastAnswer = sent;
  auto failRemaining = [&](int r) {
    for (auto& p : pending) {
      if (p.done) continue;
      p.reply->errnoValue = r;
      p.done = true;
    }
  };
  auto expiry = [&](Clock::time_point lastAnswer, uint64_t timeoutMicroseconds) {
    const auto silence = lastAnswer + std::chrono::microseconds(timeoutMicroseconds);
    return std::min(silence, deadline);
  };
  // A steady stream of other traffic (late replies to calls already given
  // up, a long queue of calls still being written) keeps processing busy:
  // the clock is read every so many messages all the same.
  std::size_t processed = 0;
  while (remaining > 0) {
    int r = sd_bus_process(bus, nullptr);
    if (remaining == 0) break;
    if (r < 0) {
      failRemaining(r);
      break;
    }
    if (r > 0 && ++processed % callsBetweenClockReads != 0) continue;
    // The earliest any call may expire, per process rather than per call:
    // a batch can hold hundreds of calls to one process.
    const auto now = Clock::now();
    auto next = Clock::time_point::max();
    for (const auto& [name, to] : destinations) {
      if (to.waiting == 0) continue;
      next = std::min(next, expiry(to.lastAnswer, to.shortestTimeoutMicroseconds));
    }
    if (next <= now) {
      next = Clock::time_point::max();
      for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].done) continue;
        const auto expires = expiry(pending[i].destination->lastAnswer, calls[i].timeoutMicroseconds);
        if (expires <= now) {
          pending[i].reply->errorName = noReply;
          pending[i].reply->deadlinePassed = expires >= deadline;
          pending[i].done = true;
          --pending[i].destination->waiting;
          --remaining;
          continue;
        }
        next = std::min(next, expires);
      }
      if (remaining == 0) break;
    }
    if (r > 0) continue;
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count() + 1;
    r = sd_bus_wait(bus, static_cast<uint64_t>(wait));
    if (r < 0 && r != -EINTR) {
      failRemaining(r);
      break;
    }
  }
}

std::string errnoText(int negativeErrno) { return std::strerror(-negativeErrno); }

}  // namespace

void AtspiBus::MessageUnref::operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }

AtspiBus::~AtspiBus() { sd_bus_close_unref(bus_); }

Result<std::unique_ptr<AtspiBus>, std::string> AtspiBus::session() {
  sd_bus* bus = nullptr;
  const int r = sd_bus_open_user(&bus);
  if (r < 0) return fail("cannot connect to the session bus: " + errnoText(r));
  return std::unique_ptr<AtspiBus>(new AtspiBus(bus));
}

Result<std::string, std::string> AtspiBus::accessibilityAddress() {
  auto session = AtspiBus::session();
  if (!session) return fail(session.error());
  Call request{(*session)->newCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
               addressTimeoutMicroseconds};
  Reply reply = (*session)->call(std::move(request));
  if (!reply.ok()) return fail("the accessibility bus has no address: " + reply.errorName);
  const char* address = nullptr;
  if (sd_bus_message_read(reply.message.get(), "s", &address) < 0 || address == nullptr || *address == '\0') {
    return fail(std::string("the accessibility bus address is unreadable"));
  }
  return std::string(address);
}

Result<std::unique_ptr<AtspiBus>, std::string> AtspiBus::accessibility() {
  auto found = accessibilityAddress();
  if (!found) return fail(found.error());
  const char* address = found->c_str();
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address);
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    sd_bus_unref(bus);
    return fail("cannot connect to the accessibility bus: " + errnoText(r));
  }
  return std::unique_ptr<AtspiBus>(new AtspiBus(bus));
}

Result<std::unique_ptr<AtspiBus>, std::string> AtspiBus::peer(int fd) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_fd(bus, fd, fd);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    sd_bus_unref(bus);
    return fail("cannot connect to the peer: " + errnoText(r));
  }
  return std::unique_ptr<AtspiBus>(new AtspiBus(bus));
}

bool AtspiBus::isLocalSocketAddress(std::string_view address) {
  // One address only: a list would let a later entry of any transport be
  // tried when the first fails.
  if (address.find(';') != std::string_view::npos) return false;
  if (!address.starts_with("unix:")) return false;
  const std::string_view keys = address.substr(5);
  return keys.starts_with("path=/") || keys.starts_with("abstract=");
}

Result<std::unique_ptr<AtspiBus>, std::string> AtspiBus::direct(std::string_view address) {
  if (!isLocalSocketAddress(address)) return fail("not a local socket address: " + std::string(address));
  const std::string a(address);
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, a.c_str());
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    sd_bus_unref(bus);
    return fail("cannot connect to " + a + ": " + errnoText(r));
  }
  return std::unique_ptr<AtspiBus>(new AtspiBus(bus));
}

AtspiBus::Message AtspiBus::copyCall(sd_bus_message* call) {
  if (call == nullptr) return nullptr;
  const char* destination = sd_bus_message_get_destination(call);
  const char* path = sd_bus_message_get_path(call);
  const char* interface = sd_bus_message_get_interface(call);
  const char* member = sd_bus_message_get_member(call);
  if (!path || !interface || !member) return nullptr;
  Message copy = newCall(destination ? destination : "", path, interface, member);
  if (!copy) return nullptr;
  // Only a sealed message can be read back: a sent one is; one never sent
  // is sealed here, and it never will be sent.
  if (sd_bus_message_rewind(call, 1) < 0) {
    if (sd_bus_message_seal(call, 1, 0) < 0 || sd_bus_message_rewind(call, 1) < 0) return nullptr;
  }
  if (sd_bus_message_copy(copy.get(), call, 1) < 0) return nullptr;
  return copy;
}

bool AtspiBus::owns(sd_bus_message* message) const {
  return message != nullptr && sd_bus_message_get_bus(message) == bus_;
}

std::optional<int32_t> AtspiBus::peerProcess() const {
  sd_bus_creds* creds = nullptr;
  if (sd_bus_get_owner_creds(bus_, SD_BUS_CREDS_PID, &creds) < 0) return std::nullopt;
  pid_t pid = 0;
  const int r = sd_bus_creds_get_pid(creds, &pid);
  sd_bus_creds_unref(creds);
  if (r < 0 || pid <= 0) return std::nullopt;
  return static_cast<int32_t>(pid);
}

AtspiBus::Message AtspiBus::newCall(std::string_view destination, std::string_view path,
                                    std::string_view interface, std::string_view member) {
  const std::string d(destination), p(path), i(interface), m(member);
  // sd-bus asserts on malformed names; names from other processes are checked
  // here so that a bad one fails the call instead of the program.
  if (!sd_bus_object_path_is_valid(p.c_str()) || !sd_bus_interface_name_is_valid(i.c_str()) ||
      !sd_bus_member_name_is_valid(m.c_str()) || !(d.empty() || sd_bus_service_name_is_valid(d.c_str()))) {
    return nullptr;
  }
  sd_bus_message* message = nullptr;
  const char* to = d.empty() ? nullptr : d.c_str();
  if (sd_bus_message_new_method_call(bus_, &message, to, p.c_str(), i.c_str(), m.c_str()) < 0) return nullptr;
  return Message(message);
}

std::vector<AtspiBus::Reply> AtspiBus::callAll(std::vector<Call> calls, Clock::time_point deadline) {
  InFlight batch(calls.size());
  sendCalls(bus_, calls, deadline, batch);
  awaitReplies(bus_, calls, deadline, batch);
  // Dropping the slots forgets calls that timed out: late replies are discarded.
  for (auto& p : batch.pending) sd_bus_slot_unref(p.slot);
  return std::move(batch.replies);
}

AtspiBus::Reply AtspiBus::call(Call call, Clock::time_point deadline) {
  std::vector<Call> calls;
  calls.push_back(std::move(call));
  return std::move(callAll(std::move(calls), deadline).front());
}

void AtspiBus::sendWithoutReply(Message message) {
  if (!message) return;
  sd_bus_message_set_expect_reply(message.get(), 0);
  sd_bus_send(bus_, message.get(), nullptr);
}

bool AtspiBus::isOpen() const {
  if (sd_bus_is_open(bus_) <= 0) return false;
  // sd-bus learns that the other end has gone only when it next reads; the
  // socket knows at once (the bus daemon or the application ended). Such a
  // connection is closed now, so that it is made again before it is used
  // rather than failing the calls of a whole scan first.
  const int fd = sd_bus_get_fd(bus_);
  if (fd < 0) return true;
  pollfd state{fd, POLLRDHUP, 0};
  if (::poll(&state, 1, 0) <= 0 || (state.revents & (POLLHUP | POLLERR | POLLRDHUP)) == 0) return true;
  sd_bus_close(bus_);
  return false;
}

bool AtspiBus::isRunning() const { return sd_bus_is_ready(bus_) > 0; }

bool AtspiBus::advanceSetUp() {
  while (isOpen() && !isRunning()) {
    if (sd_bus_process(bus_, nullptr) <= 0) break;
  }
  return isRunning();
}

bool AtspiBus::waitUntilRunning(Clock::time_point by) {
  while (!advanceSetUp() && isOpen()) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(by - Clock::now());
    if (left.count() <= 0) break;
    if (sd_bus_wait(bus_, static_cast<uint64_t>(left.count())) < 0) break;
  }
  return isRunning();
}

std::string AtspiBus::uniqueName() const {
  const char* name = nullptr;
  if (sd_bus_get_unique_name(bus_, &name) < 0 || name == nullptr) return {};
  return name;
}

}  // namespace glintkey
