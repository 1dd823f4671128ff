#include "platform/atspi/AtspiRegistryWatch.h"

#include <sys/timerfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <list>
#include <utility>
#include <vector>

#include "platform/atspi/AtspiBus.h"
#include "platform/atspi/AtspiReplies.h"

namespace glintkey {

namespace {

constexpr const char* registryName = "org.a11y.atspi.Registry";
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
/// The registry announces each application that registers or leaves as a
/// child added to or removed from the desktop root.
constexpr const char* childrenChangedRule =
    "type='signal',sender='org.a11y.atspi.Registry',path='/org/a11y/atspi/accessible/root',"
    "interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'";
/// A unique name losing its owner: the process left the bus, whether or not
/// the registry noticed.
constexpr const char* nameLostRule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg2=''";
constexpr uint64_t callTimeoutMicroseconds = 2'000'000;
/// How often a lost bus is looked for again.
constexpr time_t reconnectSeconds = 1;

}  // namespace

struct AtspiRegistryWatch::Impl {
  MainLoop& loop;
  Events events;
  std::unique_ptr<AtspiBus> bus;
  int fd = -1;
  std::vector<sd_bus_slot*> slots;
  /// The applications reported, by bus name, with their processes.
  std::unordered_map<std::string, std::optional<PID>> known;
  /// The applications whose process is being asked. Declared after the
  /// connection so that they go first: no reply runs once they are gone.
  struct Pending {
    Impl* self;
    AXElement application;
  };
  std::list<Pending> pending;

  /// Wakes the watch once per `reconnectSeconds` while the bus is lost.
  int retryTimer = -1;

  Impl(MainLoop& l, Events e) : loop(l), events(std::move(e)) {}

  ~Impl() {
    stopRetrying();
    disconnect();
  }

  /// Connects, listens for arrivals and departures and lists the
  /// applications registered now; the reason when it cannot.
  std::optional<std::string> connect() {
    auto connected = AtspiBus::accessibility();
    if (!connected) return connected.error();
    bus = std::move(connected).value();
    sd_bus* raw = bus->raw();
    for (const auto& [rule, handler] : {std::pair{childrenChangedRule, &Impl::onChildrenChanged},
                                        std::pair{nameLostRule, &Impl::onNameLost}}) {
      sd_bus_slot* slot = nullptr;
      if (sd_bus_add_match_async(raw, &slot, rule, handler, nullptr, this) < 0) {
        disconnect();
        return std::string("cannot listen to the accessibility registry");
      }
      slots.push_back(slot);
    }
    // Listed after the rules are in place, so that no arrival falls between.
    ask(&Impl::onListing, this, registryName, rootPath, "org.a11y.atspi.Accessible", "GetChildren", nullptr);
    fd = sd_bus_get_fd(raw);
    if (fd < 0) {
      disconnect();
      return std::string("the accessibility bus connection has no descriptor");
    }
    loop.watch(fd, [this] { process(); });
    process();
    return std::nullopt;
  }

  void disconnect() {
    if (fd >= 0) loop.unwatch(fd);
    fd = -1;
    for (sd_bus_slot* slot : slots) sd_bus_slot_unref(slot);
    slots.clear();
    // The requests in flight go with the connection, unanswered.
    bus.reset();
    pending.clear();
  }

  /// Runs everything that has arrived; called when the connection is
  /// readable and after each request this side queues. A connection that
  /// has closed (the bus ended) is given up: every application reported
  /// has left with it, and a new bus is looked for.
  void process() {
    if (!bus) return;
    while (bus->isOpen() && sd_bus_process(bus->raw(), nullptr) > 0) {
    }
    if (bus->isOpen()) {
      sd_bus_flush(bus->raw());
      return;
    }
    disconnect();
    std::vector<std::string> names;
    for (const auto& [name, pid] : known) names.push_back(name);
    for (const std::string& name : names) leave(name);
    startRetrying();
  }

  /// Looks for the bus once per `reconnectSeconds` until it is back. The
  /// session restarts the accessibility bus when it is next asked for, as
  /// connecting does.
  void startRetrying() {
    if (retryTimer >= 0) return;
    retryTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (retryTimer < 0) return;
    const itimerspec every{{reconnectSeconds, 0}, {reconnectSeconds, 0}};
    timerfd_settime(retryTimer, 0, &every, nullptr);
    loop.watch(retryTimer, [this] {
      uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t n = ::read(retryTimer, &expirations, sizeof expirations);
      if (!connect()) stopRetrying();
    });
  }

  void stopRetrying() {
    if (retryTimer < 0) return;
    loop.unwatch(retryTimer);
    ::close(retryTimer);
    retryTimer = -1;
  }

  /// A request whose reply `onReply` takes, on this loop; the slot goes
  /// with the connection. False when it could not be sent.
  bool ask(sd_bus_message_handler_t onReply, void* userdata, const char* destination, const char* path,
           const char* interface, const char* member, const char* argument) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus->raw(), &m, destination, path, interface, member) < 0)
      return false;
    const bool sent =
        (argument == nullptr || sd_bus_message_append(m, "s", argument) >= 0) &&
        sd_bus_call_async(bus->raw(), nullptr, m, onReply, userdata, callTimeoutMicroseconds) >= 0;
    sd_bus_message_unref(m);
    return sent;
  }

  /// Learns the process of a newly seen application, then reports it.
  void learn(const AXElement& application) {
    if (application.bus.empty() || known.contains(application.bus)) return;
    known.emplace(application.bus, std::nullopt);
    auto& asked = pending.emplace_back(Pending{this, application});
    if (!ask(&Impl::onProcess, &asked, "org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus", "GetConnectionUnixProcessID", application.bus.c_str())) {
      pending.pop_back();
      report(application, std::nullopt);
    }
  }

  void report(const AXElement& application, std::optional<PID> pid) {
    const auto found = known.find(application.bus);
    // Gone before its process was learned.
    if (found == known.end()) return;
    found->second = pid;
    if (events.appeared) events.appeared(application, pid);
  }

  void leave(const std::string& name) {
    const auto found = known.find(name);
    if (found == known.end()) return;
    const std::optional<PID> pid = found->second;
    known.erase(found);
    if (events.gone) events.gone(AXElement{name, rootPath}, pid);
  }

  static int onProcess(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    auto* asked = static_cast<Pending*>(userdata);
    Impl* self = asked->self;
    const AXElement application = asked->application;
    self->pending.remove_if([&](const Pending& p) { return &p == asked; });
    std::optional<PID> pid;
    if (!sd_bus_message_is_method_error(reply, nullptr)) {
      if (auto raw = readUint(reply)) pid = PID(static_cast<int32_t>(*raw));
    }
    self->report(application, pid);
    return 0;
  }

  static int onListing(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<Impl*>(userdata);
    if (sd_bus_message_is_method_error(reply, nullptr)) return 0;
    if (auto applications = readObjectRefs(reply)) {
      for (const auto& application : *applications) self->learn(application);
    }
    return 0;
  }

  static int onChildrenChanged(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<Impl*>(userdata);
    const char* detail = nullptr;
    int32_t index = 0;
    int32_t unused = 0;
    if (sd_bus_message_read(m, "sii", &detail, &index, &unused) < 0 || detail == nullptr) return 0;
    const char* name = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "(so)") < 0) return 0;
    if (sd_bus_message_read(m, "(so)", &name, &path) < 0 || name == nullptr || path == nullptr) return 0;
    const std::string_view what(detail);
    if (what.starts_with("add")) self->learn(AXElement{name, path});
    if (what.starts_with("remove")) self->leave(name);
    return 0;
  }

  static int onNameLost(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<Impl*>(userdata);
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || name == nullptr) return 0;
    if (after == nullptr || *after == '\0') self->leave(name);
    return 0;
  }
};

Result<std::unique_ptr<AtspiRegistryWatch>, std::string> AtspiRegistryWatch::start(MainLoop& loop,
                                                                                   Events events) {
  auto impl = std::make_unique<Impl>(loop, std::move(events));
  if (auto error = impl->connect()) return fail(std::move(*error));
  return std::unique_ptr<AtspiRegistryWatch>(new AtspiRegistryWatch(std::move(impl)));
}

AtspiRegistryWatch::AtspiRegistryWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AtspiRegistryWatch::~AtspiRegistryWatch() = default;

}  // namespace glintkey
