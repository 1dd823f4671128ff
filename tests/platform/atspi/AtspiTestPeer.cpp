/*
 * Plays an accessible application on one end of a socket pair, speaking the server side of D-Bus
 * from a background thread. The constructor makes the pair and starts serve(), connect() hands the
 * other end to an AtspiBus, and each method call that serve() takes off the connection goes to
 * answer(), which counts it and replies from the object table. The call counts and the recorded
 * actions are written by the serving thread and read by the test's, so both stay under mutex_; the
 * table and the options are only read once the thread runs and need no lock.
 */
#include "AtspiTestPeer.h"

#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace glintkey {

namespace {

int replyWithError(sd_bus_message* call, const char* name) {
  return sd_bus_reply_method_errorf(call, name, "%s", name);
}

}  // namespace

AtspiTestPeer::AtspiTestPeer(std::map<std::string, Object> objects, Options options)
    : objects_(std::move(objects)), options_(std::move(options)) {
  int fds[2];
  // On failure clientFd_ stays -1 and no thread starts, which the destructor's two checks allow
  // for.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  clientFd_ = fds[1];
  thread_ = std::jthread([this, fd = fds[0]](std::stop_token stop) { serve(fd, stop); });
}

AtspiTestPeer::~AtspiTestPeer() {
  // The serving thread ends before the client's descriptor is closed; it notices the request
  // within about one 20 ms wait.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  if (clientFd_ >= 0) close(clientFd_);
}

std::unique_ptr<AtspiBus> AtspiTestPeer::connect() {
  // Leaving -1 behind passes ownership on: the destructor no longer closes the descriptor.
  auto connected = AtspiBus::peer(std::exchange(clientFd_, -1));
  if (!connected) return nullptr;
  return std::move(connected).value();
}

int AtspiTestPeer::calls(std::string_view member) const {
  std::lock_guard lock(mutex_);
  // The map's std::less<> lets find() take the string_view as it is. A member never received has
  // no entry and gives 0.
  const auto found = counts_.find(member);
  return found == counts_.end() ? 0 : found->second;
}

std::vector<std::pair<std::string, int32_t>> AtspiTestPeer::actionsDone() const {
  std::lock_guard lock(mutex_);
  return done_;
}

void AtspiTestPeer::count(const std::string& member) {
  std::lock_guard lock(mutex_);
  ++counts_[member];
}

void AtspiTestPeer::serve(int fd, std::stop_token stop) {
  sd_bus* server = nullptr;
  sd_id128_t id;
  sd_id128_randomize(&id);
  if (sd_bus_new(&server) < 0) return;
  sd_bus_set_fd(server, fd, fd);
  // The server side presents a 128-bit id during the D-Bus handshake, hence the random one.
  sd_bus_set_server(server, 1, id);
  if (sd_bus_start(server) < 0) {
    sd_bus_unref(server);
    return;
  }
  while (!stop.stop_requested()) {
    sd_bus_message* message = nullptr;
    const int r = sd_bus_process(server, &message);
    // A negative result, as when the client has hung up, ends the service.
    if (r < 0) break;
    if (message && sd_bus_message_is_method_call(message, nullptr, nullptr)) answer(message);
    sd_bus_message_unref(message);
    // Waits only when nothing was left to process, so queued calls are served back to back. The
    // limit is in microseconds (20 ms) and bounds how long a stop request goes unseen.
    if (r == 0) sd_bus_wait(server, 20'000);
  }
  sd_bus_flush_close_unref(server);
}

void AtspiTestPeer::answer(sd_bus_message* call) {
  std::string member = sd_bus_message_get_member(call);
  const std::string path = sd_bus_message_get_path(call);
  std::string property;
  // D-Bus reads every property through the one member "Get", so the property's name is folded in:
  // reading Name becomes "Get:Name", distinct from the method "GetName".
  if (member == "Get") {
    const char* interface = nullptr;
    const char* name = nullptr;
    sd_bus_message_read(call, "ss", &interface, &name);
    property = name ? name : "";
    member += ":" + property;
  }
  // Counted before the silent check, so a call left unanswered still shows in calls().
  count(member);
  if (options_.silent.contains(member)) return;
  // The answers from here down to the toolkit's come before the path lookup, so they hold for a
  // path that is not in the table too.
  if (member == "GetConnectionUnixProcessID") {
    sd_bus_reply_method_return(call, "u", static_cast<uint32_t>(options_.pid));
    return;
  }
  if (member == "GetApplicationBusAddress") {
    sd_bus_reply_method_return(call, "s", "");
    return;
  }
  if (member == "Get:ToolkitName" || member == "Get:Version") {
    const std::string& value = member == "Get:ToolkitName" ? options_.toolkit : options_.version;
    sd_bus_reply_method_return(call, "v", "s", value.c_str());
    return;
  }
  const auto found = objects_.find(path);
  if (found == objects_.end()) {
    replyWithError(call, "org.freedesktop.DBus.Error.UnknownObject");
    return;
  }
  const Object& o = found->second;
  sd_bus_message* reply = nullptr;
  if (sd_bus_message_new_method_return(call, &reply) < 0) return;
  bool known = true;
  if (member == "GetRole") {
    sd_bus_message_append(reply, "u", o.role);
  } else if (member == "GetState") {
    std::array<uint32_t, 2> words{};
    // The state set travels as two 32-bit words: state 37 sets bit 5 of words[1]. State numbers
    // must stay below 64.
    for (uint32_t state : o.states) words[state / 32] |= 1u << (state % 32);
    sd_bus_message_append_array(reply, 'u', words.data(), sizeof words);
  } else if (member == "GetExtents") {
    sd_bus_message_append(reply, "(iiii)", o.x, o.y, o.width, o.height);
  } else if (member == "GetChildren") {
    sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "(so)");
    for (const auto& child : o.children) sd_bus_message_append(reply, "(so)", bus, child.c_str());
    sd_bus_message_close_container(reply);
  } else if (member == "Get:ChildCount") {
    sd_bus_message_append(reply, "v", "i", static_cast<int32_t>(o.children.size()));
  } else if (member == "GetChildAtIndex") {
    int32_t index = 0;
    sd_bus_message_read(call, "i", &index);
    // With three children, indexes 0 to 2 are valid; 3 or -1 gets the null reference, not an
    // error.
    const bool has = index >= 0 && static_cast<std::size_t>(index) < o.children.size();
    sd_bus_message_append(reply, "(so)", bus,
                          has ? o.children[static_cast<std::size_t>(index)].c_str() : "/org/a11y/atspi/null");
  } else if (member == "GetAccessibleAtPoint") {
    // The first child whose extents hold the point (screen coordinates).
    int32_t x = 0, y = 0;
    uint32_t coordinates = 0;
    sd_bus_message_read(call, "iiu", &x, &y, &coordinates);
    std::string hit = "/org/a11y/atspi/null";
    for (const auto& child : o.children) {
      const auto c = objects_.find(child);
      if (c == objects_.end()) continue;
      const Object& k = c->second;
      // Right and bottom edges are outside: a child at x 10, 20 wide, holds 10 to 29, so adjoining
      // children never both match.
      if (x >= k.x && x < k.x + k.width && y >= k.y && y < k.y + k.height) {
        hit = child;
        break;
      }
    }
    sd_bus_message_append(reply, "(so)", bus, hit.c_str());
  } else if (member == "GetAttributes") {
    sd_bus_message_append(reply, "a{ss}", 0);
  } else if (member == "Get:Name") {
    sd_bus_message_append(reply, "v", "s", o.name.c_str());
  } else if (member == "Get:Parent") {
    sd_bus_message_append(reply, "v", "(so)", bus, o.parent.c_str());
  } else if (member == "Get:NActions") {
    sd_bus_message_append(reply, "v", "i", static_cast<int32_t>(o.actions.size()));
  } else if (member == "GetName") {
    int32_t index = 0;
    sd_bus_message_read(call, "i", &index);
    const bool has = index >= 0 && static_cast<std::size_t>(index) < o.actions.size();
    sd_bus_message_append(reply, "s", has ? o.actions[static_cast<std::size_t>(index)].c_str() : "");
  } else if (member == "DoAction") {
    int32_t index = 0;
    sd_bus_message_read(call, "i", &index);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the reply goes out, so a client that has its answer finds the action in
      // actionsDone(). A refused action is recorded as well.
      done_.emplace_back(path, index);
    }
    sd_bus_message_append(reply, "b", o.refusesActions ? 0 : 1);
  } else {
    known = false;
  }
  if (known) {
    sd_bus_send(nullptr, reply, nullptr);
  } else {
    // The reply begun above is dropped unsent, and the caller gets this error in its place.
    replyWithError(call, "org.freedesktop.DBus.Error.UnknownMethod");
  }
  sd_bus_message_unref(reply);
}

}  // namespace glintkey
