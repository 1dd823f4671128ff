#include "platform/atspi/AtspiAccessibility.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/atspi/AtspiActions.h"
#include "platform/atspi/AtspiBus.h"
#include "platform/atspi/AtspiError.h"
#include "platform/atspi/AtspiFrontmost.h"
#include "platform/atspi/AtspiItemCache.h"
#include "platform/atspi/AtspiReplies.h"
#include "platform/atspi/AtspiRole.h"
#include "platform/atspi/AtspiRows.h"
#include "platform/atspi/AtspiToolkit.h"
#include "platform/atspi/AtspiWindowPairing.h"

namespace glintkey {

namespace {

constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* registryName = "org.a11y.atspi.Registry";
constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* componentInterface = "org.a11y.atspi.Component";
constexpr const char* actionInterface = "org.a11y.atspi.Action";
constexpr const char* collectionInterface = "org.a11y.atspi.Collection";
constexpr const char* applicationInterface = "org.a11y.atspi.Application";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* cachePath = "/org/a11y/atspi/cache";
constexpr const char* cacheInterface = "org.a11y.atspi.Cache";
constexpr uint32_t screenCoordinates = 0;
/// Collection match types and sort order of the bus protocol.
constexpr int32_t matchAll = 1;
constexpr int32_t matchAny = 2;
constexpr uint32_t sortCanonical = 1;
/// Role numbers fit in this many 32-bit words of a role set.
constexpr std::size_t roleSetWords = 5;
/// The trust switch lives on the session bus; its calls are local and quick.
constexpr uint64_t sessionTimeoutMicroseconds = 500'000;

std::atomic<float> defaultTimeoutSeconds{0.15f};
constexpr std::chrono::seconds reconnectInterval{1};
/// How long after it was first asked a toolkit that builds its web content
/// lazily may still be building it. Chromium showed its page 45-190 ms after
/// the request on a loaded two-core machine; a larger page takes longer.
constexpr std::chrono::milliseconds webContentBuildTime{1500};
/// How long after its first frame request a toolkit that frames its page
/// lazily may still be publishing the frames. Firefox answered with real
/// frames 10-15 ms after the request on an idle two-core machine; its first
/// contact with a page takes longer under load.
constexpr std::chrono::milliseconds pageFramesTime{500};
/// Deeper than this, a parent chain is a cycle or a broken tree.
constexpr int maxTreeDepth = 256;
/// Elements whose window is remembered, per application, at most. Toolkits
/// name new objects for new widgets, so the memory of one that runs long
/// would only grow; past this it starts afresh (each walk relearns it from
/// the application down).
constexpr std::size_t maxRememberedElements = 50'000;
/// How often an application's socket is tried when its address request or
/// its set-up ran out of time (a toolkit still starting up, a loaded
/// machine), at most once per `reconnectInterval`. One that never comes up
/// is then served through the bus.
constexpr int maxSocketTries = 5;
/// How long a warm-up waits for an application's socket address. The
/// first request makes the toolkit set up its side (LibreOffice took 85 ms
/// idle, more than a call's timeout under load; an application that is still
/// building its windows answers once it is done), and no scan waits for it.
constexpr std::chrono::milliseconds warmUpAddressTimeout{1000};
/// The most a warm-up holds its lane: a scan posted meanwhile waits for it
/// (within its own deadline).
constexpr std::chrono::milliseconds warmUpBudget{1500};

/// When this process first did something to each application, by bus name.
/// Shared by every lane: what one lane asked, the application did for all.
class FirstTimes {
 public:
  void note(const std::string& name) {
    std::lock_guard lock(mutex_);
    at_.try_emplace(name, std::chrono::steady_clock::now());
  }
  std::optional<std::chrono::steady_clock::time_point> of(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto found = at_.find(name);
    if (found == at_.end()) return std::nullopt;
    return found->second;
  }
  void forget(const std::string& name) {
    std::lock_guard lock(mutex_);
    at_.erase(name);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> at_;
};

/// The first request for an object's attributes, which wakes toolkits that
/// build their tree lazily.
FirstTimes& firstContacts() {
  static FirstTimes contacts;
  return contacts;
}

/// The first request for an element's frame, which makes toolkits that
/// frame their page lazily start publishing the frames.
FirstTimes& firstFrameRequests() {
  static FirstTimes requests;
  return requests;
}

uint64_t microseconds(float seconds) {
  if (!(seconds > 0)) return 1;
  return static_cast<uint64_t>(std::llround(double{seconds} * 1'000'000.0));
}

int32_t errorOf(const AtspiBus::Reply& reply, AtspiRequestKind kind) {
  if (reply.deadlinePassed) return AXError::deadlinePassed;
  if (reply.errnoValue != 0) return axErrorForErrno(reply.errnoValue);
  if (!reply.errorName.empty()) return axErrorForBusError(reply.errorName, kind);
  if (!reply.message) return AXError::failure;
  return AXError::success;
}

/// Failures that concern the element or its application as a whole rather
/// than one of its attributes.
/// A handle that cannot name an object (empty, or names another process
/// made up) is an element that is not there.
bool isWellFormed(const AXElement& element) {
  return !element.isNull() && sd_bus_service_name_is_valid(element.bus.c_str()) > 0 &&
         sd_bus_object_path_is_valid(element.path.c_str()) > 0;
}

bool failsWholeCall(int32_t code) {
  return code == AXError::cannotComplete || code == AXError::invalidUIElement ||
         code == AXError::apiDisabled || code == AXError::deadlinePassed;
}

/// Failures of a call on another element that still fail the read: the
/// application stopped answering, or the read ran out of time.
bool failsDependentCall(int32_t code) {
  return code == AXError::cannotComplete || code == AXError::deadlinePassed;
}

using Extents = AtspiExtents;

std::optional<int32_t> readVariantInt(sd_bus_message* m) {
  int32_t value = 0;
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "i") < 0) return std::nullopt;
  if (sd_bus_message_read(m, "i", &value) < 0) return std::nullopt;
  return value;
}

GlobalRect scaled(const GlobalRect& r, double scale) {
  return GlobalRect(r.x * scale, r.y * scale, r.width * scale, r.height * scale);
}

/// The bus calls one attribute read needs.
struct Needs {
  bool role = false;
  bool states = false;
  bool extents = false;
  bool children = false;
  bool hidden = false;
};

enum class AttributeKind : uint8_t {
  role,
  position,
  size,
  enabled,
  children,
  windows,
  visibleRows,
  frontmost,
  hidden,
  noValue,
  unsupported,
};

AttributeKind attributeKind(std::string_view name) {
  if (name == AXAttribute::role) return AttributeKind::role;
  if (name == AXAttribute::position) return AttributeKind::position;
  if (name == AXAttribute::size) return AttributeKind::size;
  if (name == AXAttribute::enabled) return AttributeKind::enabled;
  if (name == AXAttribute::children) return AttributeKind::children;
  if (name == AXAttribute::windows) return AttributeKind::windows;
  if (name == AXAttribute::visibleRows) return AttributeKind::visibleRows;
  if (name == AXAttribute::frontmost) return AttributeKind::frontmost;
  if (name == AXAttribute::hidden) return AttributeKind::hidden;
  // No global menu bar or status-item bar here, and the web switches are
  // write-only: reading them finds nothing.
  if (name == AXAttribute::menuBar || name == AXAttribute::extrasMenuBar ||
      name == AXAttribute::enhancedUserInterface || name == AXAttribute::manualAccessibility) {
    return AttributeKind::noValue;
  }
  return AttributeKind::unsupported;
}

void addNeeds(Needs& needs, AttributeKind kind) {
  switch (kind) {
    case AttributeKind::role:
      // The states and the parent's role are asked for only when the role
      // depends on them, after it is known: most elements never need them.
      needs.role = true;
      break;
    case AttributeKind::position:
    case AttributeKind::size:
      needs.extents = true;
      break;
    case AttributeKind::enabled:
      needs.states = true;
      break;
    case AttributeKind::hidden:
      needs.hidden = true;
      break;
    case AttributeKind::children:
    case AttributeKind::windows:
      needs.children = true;
      break;
    default:
      break;
  }
}

/// What the calls of one element's read brought back. A code is the
/// outcome of the call behind the value next to it (`failure` when it was
/// not asked).
struct Gathered {
  /// Non-zero when the whole read fails.
  int32_t failure = AXError::success;
  std::optional<uint32_t> role;
  int32_t roleCode = AXError::failure;
  std::optional<AtspiStates> states;
  int32_t statesCode = AXError::failure;
  std::optional<AtspiExtents> extents;
  int32_t extentsCode = AXError::failure;
  std::optional<std::vector<AXElement>> children;
  int32_t childrenCode = AXError::failure;
  std::optional<AXElement> parent;
  uint32_t parentRole = AtspiRole::invalid;
};

/// Each puts one reply (its code and, on success, its message) into place.
void takeRole(Gathered& into, int32_t code, sd_bus_message* m) {
  into.roleCode = code;
  if (m) into.role = readUint(m);
}
void takeStates(Gathered& into, int32_t code, sd_bus_message* m) {
  into.statesCode = code;
  if (m) into.states = readStates(m);
}
void takeExtents(Gathered& into, int32_t code, sd_bus_message* m) {
  into.extentsCode = code;
  if (m) into.extents = readExtents(m);
}
void takeChildren(Gathered& into, int32_t code, sd_bus_message* m) {
  into.childrenCode = code;
  if (m) into.children = readObjectRefs(m);
}
void takeParent(Gathered& into, int32_t /*code*/, sd_bus_message* m) {
  if (m) into.parent = readVariantObjectRef(m);
}
void takeParentRole(Gathered& into, int32_t /*code*/, sd_bus_message* m) {
  if (m) into.parentRole = readUint(m).value_or(AtspiRole::invalid);
}

}  // namespace

struct AtspiAccessibility::Impl {
  AXWindowSystem windowSystem;
  bool applicationSockets = true;
  std::unique_ptr<AtspiBus> bus;
  std::unique_ptr<AtspiBus> session;
  std::optional<std::chrono::steady_clock::time_point> lastConnectAttempt;
  std::string connectError;
  std::unordered_map<std::string, float> applicationTimeouts;
  std::unordered_map<std::string, std::optional<PID>> processOfBus;
  std::unordered_set<std::string> contacted;
  /// The applications this context has asked for a frame.
  std::unordered_set<std::string> framesAsked;
  /// The window each application's latest raise brought forward (none when
  /// that window could not be told): it stays in front when the application
  /// is then made frontmost.
  std::unordered_map<PID, std::optional<WindowID>> raisedWindows;
  /// X pixels per unit of an application's extents, by bus name, learned
  /// when its windows are paired; absent means 1. A toolkit scaling its
  /// windows up (GTK 3 under GDK_SCALE) reports unscaled units.
  std::unordered_map<std::string, int> scales;

  double scaleOf(const std::string& busName) const {
    const auto found = scales.find(busName);
    return found == scales.end() ? 1.0 : found->second;
  }
  /// Each application's toolkit, by bus name.
  std::unordered_map<std::string, AtspiToolkit> toolkits;
  /// When to ask again an application that did not tell its toolkit in time.
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> toolkitRetry;

  /// For toolkits whose extents are relative to the window: which
  /// accessible window each element lies in, learned as children are
  /// listed from the application down (or, for an element met any other
  /// way, from its parent chain), and where each window's content lies on
  /// screen, learned when the window is paired with its client window (each
  /// scan pairs its windows anew, so a moved window is followed).
  struct Windows {
    std::unordered_map<std::string, std::string> windowOf;
    std::unordered_map<std::string, std::optional<GlobalPoint>> originOf;
  };
  /// By bus name.
  std::unordered_map<std::string, Windows> windows;
  /// The roles the last read brought back.
  std::unordered_map<AXElement, uint32_t> recentRoles;
  /// The table cells found standing for visible rows in the running scan,
  /// with the extents read of them: the walk reads those very cells next.
  struct RowCell {
    bool role = true;
    std::optional<AtspiExtents> extents;
  };
  std::unordered_map<AXElement, RowCell> recentRowCells;
  /// An application's own socket, by its bus name.
  struct Socket {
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

    /// The address request or the set-up ran out of time: asked again
    /// later, unless it has done so too often.
    void ranOutOfTime() {
      connection.reset();
      const bool again = ++timedOut < maxSocketTries;
      state = again ? State::toAsk : State::none;
      askAgainAt = AtspiBus::Clock::now() + reconnectInterval;
    }
  };
  std::unordered_map<std::string, Socket> direct;
  /// No request runs past this (`setCallDeadline`).
  std::optional<AtspiBus::Clock::time_point> deadline;
  /// The least timeout of socket address requests, in microseconds: longer
  /// while warming up.
  uint64_t addressTimeout = 0;

  /// Whether applications' object caches, and the row cells a scan found,
  /// serve reads at all.
  bool itemCaches = true;
  /// Whether each application's object cache is worth fetching, by bus name.
  std::unordered_map<std::string, AtspiItemCacheUse> itemCacheUse;
  /// The object cache fetched for the running scan, by bus name; no entry
  /// before it is asked, none once asked and not usable.
  struct ScanItems {
    std::optional<AtspiItemCache> cache;
    double fetchMs = 0;
    /// Element reads it served.
    std::size_t served = 0;
    /// Whether the scan read the application at all: one started ahead
    /// for an application the scan then left out says nothing of its use.
    bool read = false;
  };
  std::unordered_map<std::string, ScanItems> scanItems;
  /// The deadline of the scan whose reads were started ahead
  /// (`startScanOf`): what they fetched waits for that scan, and is dropped
  /// by any other.
  std::optional<AtspiBus::Clock::time_point> startedFor;
  /// Element reads served from object caches, and caches fetched, read
  /// from other threads.
  std::atomic<std::size_t> servedTotal{0};
  std::atomic<std::size_t> fetchedTotal{0};

  /// A scan's calls end or begin: what was fetched for it is dropped (a
  /// cache is as old as the scan that fetched it), and what it brought
  /// decides whether the next scan asks again.
  /// With `keepUnread`, the caches of applications no read has asked yet
  /// stay: the read of another application of the same scan ended.
  void endScanItems(bool keepUnread = false) {
    for (auto it = scanItems.begin(); it != scanItems.end();) {
      auto& [name, items] = *it;
      if (keepUnread && !items.read) {
        ++it;
        continue;
      }
      if (items.cache && items.read)
        itemCacheUse[name].scanDone(items.cache->size(), items.fetchMs, items.served);
      it = scanItems.erase(it);
    }
    recentRowCells.clear();
  }

  /// Fetches, in one round trip, the object caches of the applications
  /// behind `names` that have none for this scan yet and whose toolkit's
  /// cache is worth it. Only a scan (a read under a call deadline) fetches.
  void fetchItemCaches(const std::vector<std::string>& names) {
    if (!itemCaches || !deadline) return;
    std::vector<std::string> asked;
    std::vector<AtspiBus::Call> calls;
    // The applications' names, once per application: some are known to
    // keep a cache too slow to fetch.
    for (const auto& name : names) {
      if (!name.starts_with(':') || scanItems.contains(name) || !toolkitOf(name).listsObjectCache) continue;
      if (!itemCacheUse[name].needsName()) continue;
      if (std::find(asked.begin(), asked.end(), name) != asked.end()) continue;
      asked.push_back(name);
      calls.push_back(getProperty(AXElement{name, rootPath}, accessibleInterface, "Name"));
    }
    if (!calls.empty()) {
      auto replies = send(std::move(calls));
      for (std::size_t i = 0; i < asked.size(); ++i) {
        // Unasked for lack of time: asked again in a later scan.
        if (replies[i].deadlinePassed) continue;
        const auto named = replies[i].ok() ? readVariantString(replies[i].message.get()) : std::nullopt;
        itemCacheUse[asked[i]].nameIs(named.value_or(""));
      }
      asked.clear();
      calls.clear();
    }
    for (const auto& name : names) {
      if (!name.starts_with(':') || scanItems.contains(name) || !toolkitOf(name).listsObjectCache) continue;
      scanItems.try_emplace(name);
      // Not fetched before the application's name is known.
      auto& use = itemCacheUse[name];
      if (use.needsName() || !use.askThisScan()) continue;
      asked.push_back(name);
      calls.push_back({connectionFor(name)->newCall(name, cachePath, cacheInterface, "GetItems"),
                       timeoutFor(AXElement{name, rootPath})});
    }
    if (calls.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    auto replies = send(std::move(calls));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t i = 0; i < asked.size(); ++i) {
      std::optional<std::vector<AtspiItem>> items;
      if (replies[i].ok()) items = readCacheItems(replies[i].message.get());
      if (!items || items->empty()) {
        // Cut short by the deadline says nothing about the cache.
        if (!replies[i].deadlinePassed) itemCacheUse[asked[i]].fetchFailed();
        continue;
      }
      auto& entry = scanItems[asked[i]];
      entry.cache.emplace(std::move(*items));
      fetchedTotal.fetch_add(1, std::memory_order_relaxed);
      entry.fetchMs = ms;
    }
  }

  /// The item of `element` in its application's cache for this scan; null
  /// when there is none or it does not hold the element.
  const AtspiItem* cachedItem(const AXElement& element) const {
    const AtspiItemCache* cache = scanCache(element.bus);
    return cache ? cache->find(element.path) : nullptr;
  }
  std::optional<std::vector<AXElement>> cachedChildren(const AXElement& element) const {
    const AtspiItemCache* cache = scanCache(element.bus);
    return cache ? cache->children(element.path) : std::nullopt;
  }
  /// The object cache of the application behind bus name `name` fetched
  /// for the running scan; null outside a scan or when there is none.
  const AtspiItemCache* scanCache(const std::string& name) const {
    // Reads started ahead serve nothing until their scan sets its deadline.
    if (!deadline) return nullptr;
    const auto found = scanItems.find(name);
    return found == scanItems.end() || !found->second.cache ? nullptr : &*found->second.cache;
  }

  AtspiBus::Clock::time_point until() const { return deadline.value_or(AtspiBus::Clock::time_point::max()); }

  /// The lane's accessibility-bus connection, made on first use. A bus that
  /// was not there yet (the program started before the session's
  /// accessibility bus) or has closed is tried again, at most once per
  /// `reconnectInterval`, so a lane does not stay cut off for good.
  AtspiBus* a11y() {
    if (bus && bus->isOpen()) return bus.get();
    const auto now = std::chrono::steady_clock::now();
    // A connection that served until now (the bus restarted) is made again
    // at once; only failed attempts wait.
    const bool lost = bus != nullptr;
    if (!lost && lastConnectAttempt && now - *lastConnectAttempt < reconnectInterval) return nullptr;
    lastConnectAttempt = now;
    bus.reset();
    // Names learned on a previous bus mean nothing on a new one.
    dropApplications([](const std::string&) { return true; });
    auto connected = AtspiBus::accessibility();
    if (!connected) {
      connectError = connected.error();
      return nullptr;
    }
    connectError.clear();
    bus = std::move(connected).value();
    return bus.get();
  }

  AtspiBus* sessionBus() {
    if (!session) {
      auto connected = AtspiBus::session();
      if (connected) session = std::move(connected).value();
    }
    return session.get();
  }

  uint64_t timeoutFor(const AXElement& element) const {
    const auto found = applicationTimeouts.find(element.bus);
    return microseconds(found != applicationTimeouts.end() ? found->second : defaultTimeoutSeconds.load());
  }

  /// The connection that serves an application: its own socket where it
  /// offers one and it runs (no bus daemon between, so each call costs about
  /// half), else the bus. Nothing ever waits for a socket: its address is
  /// asked along with the first batch that goes through the bus, and its
  /// set-up moves along with each later call, the bus serving the
  /// application meanwhile. A socket that does not run within one call
  /// timeout (an application that accepts a connection and never answers),
  /// that belongs to another process, or whose address is not a single
  /// local socket is never used.
  AtspiBus* connectionFor(const std::string& name) {
    // Only applications, which have unique names, offer a socket.
    if (!applicationSockets || !name.starts_with(':')) return bus.get();
    Socket& socket = direct[name];
    using State = Socket::State;
    if (socket.state == State::starting) {
      if (socket.connection->advanceSetUp()) {
        socket.state = State::running;
      } else if (!socket.connection->isOpen()) {
        socket.state = State::none;
        socket.connection.reset();
      } else if (AtspiBus::Clock::now() >= socket.runningBy) {
        socket.ranOutOfTime();
      }
    }
    if (socket.state == State::running && !socket.connection->isOpen()) {
      socket.state = State::none;
      socket.connection.reset();
    }
    return socket.state == State::running ? socket.connection.get() : bus.get();
  }

  /// The address requests of the applications whose socket is still to be
  /// asked for, and their names.
  std::pair<std::vector<AtspiBus::Call>, std::vector<std::string>> addressAsks() {
    std::vector<AtspiBus::Call> asks;
    std::vector<std::string> names;
    const auto now = AtspiBus::Clock::now();
    for (auto& [name, socket] : direct) {
      if (socket.state != Socket::State::toAsk || now < socket.askAgainAt) continue;
      socket.state = Socket::State::asked;
      ++socket.asks;
      names.push_back(name);
      asks.push_back({bus->newCall(name, rootPath, "org.a11y.atspi.Application", "GetApplicationBusAddress"),
                      std::max(timeoutFor(AXElement{name, rootPath}), addressTimeout)});
    }
    return {std::move(asks), std::move(names)};
  }

  /// Connects to the sockets the applications named.
  void takeAddresses(const std::vector<std::string>& names, std::vector<AtspiBus::Reply> replies) {
    std::vector<std::string> connected;
    std::vector<std::unique_ptr<AtspiBus>> connections;
    for (std::size_t i = 0; i < names.size(); ++i) {
      Socket& socket = direct[names[i]];
      // Unasked for lack of time: asked again with a later batch.
      socket.state = replies[i].deadlinePassed ? Socket::State::toAsk : Socket::State::none;
      // Unanswered in time (a toolkit sets its socket up when first asked,
      // which can take longer than a call): asked again later.
      if (errorOf(replies[i], AtspiRequestKind::attribute) == AXError::cannotComplete) socket.ranOutOfTime();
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
      const auto owner = processOfBus.find(connected[i]);
      const auto peer = connections[i]->peerProcess();
      if (owner == processOfBus.end() || !owner->second || !peer || owner->second->raw() != *peer) continue;
      Socket& socket = direct[connected[i]];
      socket.state = Socket::State::starting;
      socket.runningBy =
          AtspiBus::Clock::now() + std::chrono::microseconds(timeoutFor(AXElement{connected[i], rootPath}));
      socket.connection = std::move(connections[i]);
    }
  }

  /// Sends each call on the connection it was made on, in one round trip
  /// per connection. Calls whose application socket broke are sent again
  /// through the bus, which then serves that application.
  std::vector<AtspiBus::Reply> send(std::vector<AtspiBus::Call> calls) {
    // Applications new to this lane are asked for their sockets along with
    // these calls, in the same round trip.
    auto [asks, asked] = addressAsks();
    const std::size_t callCount = calls.size();
    for (auto& ask : asks) calls.push_back(std::move(ask));
    std::vector<AtspiBus::Reply> replies(calls.size());
    std::vector<bool> sent(calls.size(), false);
    // Calls made on a socket that has since been dropped go through the bus.
    for (auto& c : calls) {
      sd_bus_message* m = c.message.get();
      if (!m || bus->owns(m)) continue;
      const bool live = std::any_of(direct.begin(), direct.end(), [&](const auto& entry) {
        return entry.second.state == Socket::State::running && entry.second.connection->owns(m);
      });
      if (!live) c.message = bus->copyCall(m);
    }
    for (std::size_t first = 0; first < calls.size(); ++first) {
      if (sent[first]) continue;
      sd_bus_message* lead = calls[first].message.get();
      AtspiBus* connection = bus.get();
      for (auto& [name, socket] : direct) {
        if (socket.connection && socket.connection->owns(lead)) connection = socket.connection.get();
      }
      std::vector<std::size_t> group;
      std::vector<AtspiBus::Call> batch;
      for (std::size_t i = first; i < calls.size(); ++i) {
        if (sent[i]) continue;
        sd_bus_message* m = calls[i].message.get();
        const bool here = connection == bus.get() ? (!m || bus->owns(m)) : connection->owns(m);
        if (!here) continue;
        sent[i] = true;
        group.push_back(i);
        batch.push_back(
            {AtspiBus::Message(m ? sd_bus_message_ref(m) : nullptr), calls[i].timeoutMicroseconds});
      }
      auto answers = connection->callAll(std::move(batch), until());
      std::vector<AtspiBus::Call> retry;
      std::vector<std::size_t> retried;
      for (std::size_t k = 0; k < group.size(); ++k) {
        const std::size_t i = group[k];
        if (connection != bus.get() && answers[k].errnoValue != 0) {
          retry.push_back({bus->copyCall(calls[i].message.get()), calls[i].timeoutMicroseconds});
          retried.push_back(i);
          continue;
        }
        replies[i] = std::move(answers[k]);
      }
      if (retry.empty()) continue;
      for (auto& [name, socket] : direct) {
        if (socket.connection.get() != connection) continue;
        socket.state = Socket::State::none;
        socket.connection.reset();
      }
      auto again = bus->callAll(std::move(retry), until());
      for (std::size_t k = 0; k < retried.size(); ++k) replies[retried[k]] = std::move(again[k]);
    }
    if (!asked.empty()) {
      std::vector<AtspiBus::Reply> addresses(std::make_move_iterator(replies.begin() + callCount),
                                             std::make_move_iterator(replies.end()));
      replies.resize(callCount);
      takeAddresses(asked, std::move(addresses));
    }
    return replies;
  }

  AtspiBus::Reply sendOne(AtspiBus::Call c) {
    std::vector<AtspiBus::Call> calls;
    calls.push_back(std::move(c));
    return std::move(send(std::move(calls)).front());
  }

  AtspiBus::Call call(const AXElement& element, const char* interface, const char* member) {
    return {connectionFor(element.bus)->newCall(element.bus, element.path, interface, member),
            timeoutFor(element)};
  }

  AtspiBus::Call getProperty(const AXElement& element, const char* interface, const char* property) {
    auto c = call(element, propertiesInterface, "Get");
    if (c.message) sd_bus_message_append(c.message.get(), "ss", interface, property);
    return c;
  }

  /// A collection query of the descendants of `element` (only its children
  /// unless `traverse`) that have every state of `states` and whose role is
  /// among `roles` (`roleMatch` any; all with no roles asks for any role),
  /// in tree order.
  AtspiBus::Call matchesCall(const AXElement& element, std::span<const uint32_t> states,
                             std::span<const uint32_t> roles, int32_t roleMatch, bool traverse,
                             int32_t count = 0) {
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

  AtspiBus::Call extentsCall(const AXElement& element) {
    if (framesAsked.insert(element.bus).second) firstFrameRequests().note(element.bus);
    auto c = call(element, componentInterface, "GetExtents");
    if (c.message) sd_bus_message_append(c.message.get(), "u", screenCoordinates);
    return c;
  }

  /// The processes of the given bus names, asked together for those not
  /// known yet.
  void learnProcesses(const std::vector<std::string>& names) {
    std::vector<std::string> unknown;
    std::vector<AtspiBus::Call> calls;
    for (const auto& name : names) {
      if (processOfBus.contains(name) || name.empty()) continue;
      auto c = AtspiBus::Call{bus->newCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "GetConnectionUnixProcessID"),
                              microseconds(defaultTimeoutSeconds.load())};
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
      processOfBus.emplace(unknown[i], pid);
    }
  }

  std::optional<PID> processOf(const std::string& name) {
    if (!a11y()) return std::nullopt;
    learnProcesses({name});
    const auto found = processOfBus.find(name);
    return found == processOfBus.end() ? std::nullopt : found->second;
  }

  std::optional<std::string> busOfProcess(PID pid) {
    for (const auto& [name, owner] : processOfBus) {
      if (owner == pid) return name;
    }
    return std::nullopt;
  }

  /// Learns the toolkits of the applications behind `names` not known yet,
  /// asked together. An application that did not answer in time is asked
  /// again once `reconnectInterval` has passed; until then its toolkit reads
  /// as a plain one. One asked too late for the call deadline is asked with
  /// the next read. Returns the applications that let the whole timeout pass
  /// just now: a read that asks them again would only wait once more.
  std::vector<std::string> learnToolkits(const std::vector<std::string>& names) {
    std::vector<std::string> unknown;
    std::vector<AtspiBus::Call> calls;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& name : names) {
      // Only applications, which have unique names, have a toolkit.
      if (!name.starts_with(':') || toolkits.contains(name)) continue;
      if (std::find(unknown.begin(), unknown.end(), name) != unknown.end()) continue;
      if (const auto retry = toolkitRetry.find(name); retry != toolkitRetry.end() && now < retry->second)
        continue;
      const AXElement application{name, rootPath};
      unknown.push_back(name);
      calls.push_back(getProperty(application, applicationInterface, "ToolkitName"));
      calls.push_back(getProperty(application, applicationInterface, "Version"));
    }
    std::vector<std::string> silent;
    if (calls.empty()) return silent;
    auto replies = send(std::move(calls));
    for (std::size_t i = 0; i < unknown.size(); ++i) {
      auto& name = replies[2 * i];
      auto& version = replies[2 * i + 1];
      const int32_t code = errorOf(name, AtspiRequestKind::attribute);
      if (code == AXError::deadlinePassed) continue;
      if (code == AXError::cannotComplete) {
        toolkitRetry.insert_or_assign(unknown[i], now + reconnectInterval);
        silent.push_back(unknown[i]);
        continue;
      }
      toolkitRetry.erase(unknown[i]);
      const std::string toolkit = name.ok() ? readVariantString(name.message.get()).value_or("") : "";
      const std::string number = version.ok() ? readVariantString(version.message.get()).value_or("") : "";
      toolkits.emplace(unknown[i], atspiToolkit(toolkit, number));
    }
    return silent;
  }

  /// The toolkit learned for an application; a plain one until it is known.
  const AtspiToolkit& toolkitOf(const std::string& name) const {
    static const AtspiToolkit plain;
    const auto found = toolkits.find(name);
    return found == toolkits.end() ? plain : found->second;
  }

  /// Children lie in their parent's window; the application's children are
  /// windows themselves.
  void inheritWindow(const AXElement& parent, const std::vector<AXElement>& children) {
    auto& known = windows[parent.bus];
    std::optional<std::string> window;
    if (parent.path != rootPath) {
      const auto found = known.windowOf.find(parent.path);
      if (found == known.windowOf.end()) return;
      window = found->second;
    }
    if (known.windowOf.size() + children.size() > maxRememberedElements) {
      std::erase_if(known.windowOf, [](const auto& entry) { return entry.first != entry.second; });
      if (window) known.windowOf.insert_or_assign(parent.path, *window);
    }
    for (const auto& child : children) {
      if (child.bus != parent.bus) continue;
      known.windowOf.insert_or_assign(child.path, window.value_or(child.path));
    }
  }

  /// The accessible window `element` lies in, from what is known or else
  /// from its parent chain.
  std::optional<std::string> windowOf(const AXElement& element) {
    auto& known = windows[element.bus];
    if (const auto found = known.windowOf.find(element.path); found != known.windowOf.end())
      return found->second;
    std::vector<std::string> chain{element.path};
    AXElement at = element;
    for (int depth = 0; depth < maxTreeDepth; ++depth) {
      auto reply = sendOne(getProperty(at, accessibleInterface, "Parent"));
      if (!reply.ok()) return std::nullopt;
      auto parent = readVariantObjectRef(reply.message.get());
      if (!parent || parent->path.empty()) return std::nullopt;
      std::optional<std::string> window;
      if (parent->path == rootPath) {
        window = at.path;
      } else if (const auto found = known.windowOf.find(parent->path); found != known.windowOf.end()) {
        window = found->second;
      }
      if (window) {
        for (const auto& path : chain) known.windowOf.insert_or_assign(path, *window);
        return window;
      }
      chain.push_back(parent->path);
      at = AXElement{element.bus, parent->path};
    }
    return std::nullopt;
  }

  /// Pairs an accessible window of a window-relative toolkit with its client
  /// window, and remembers where its content lies.
  std::optional<ContentWindow> pairContentWindow(const AXElement& window,
                                                 const std::optional<Extents>& extents,
                                                 std::string_view name) {
    std::optional<ContentWindow> paired;
    const auto pid = processOf(window.bus);
    if (pid && extents && windowSystem.clientWindows) {
      const auto clients = windowSystem.clientWindows(*pid);
      paired = pairWindowRelative(*pid, frameOf(*extents), name, clients);
    }
    auto& known = windows[window.bus];
    known.windowOf.insert_or_assign(window.path, window.path);
    known.originOf.insert_or_assign(window.path,
                                    paired ? std::optional<GlobalPoint>(paired->origin) : std::nullopt);
    return paired;
  }

  /// Where the content of `element`'s window lies on screen.
  std::optional<GlobalPoint> contentOriginOf(const AXElement& element) {
    const auto window = windowOf(element);
    if (!window) return std::nullopt;
    auto& known = windows[element.bus];
    if (const auto found = known.originOf.find(*window); found != known.originOf.end()) return found->second;
    const AXElement windowElement{element.bus, *window};
    std::vector<AtspiBus::Call> calls;
    calls.push_back(extentsCall(windowElement));
    calls.push_back(getProperty(windowElement, accessibleInterface, "Name"));
    auto replies = send(std::move(calls));
    std::optional<Extents> extents;
    if (replies[0].ok()) extents = readExtents(replies[0].message.get());
    std::string name;
    if (replies[1].ok()) name = readVariantString(replies[1].message.get()).value_or("");
    const auto paired = pairContentWindow(windowElement, extents, name);
    if (!paired) return std::nullopt;
    return paired->origin;
  }

  /// Extents in root coordinates: those of a window-relative toolkit moved
  /// by their window's content origin; none when that is not known.
  std::optional<Extents> onScreen(const AXElement& element, const Extents& extents) {
    if (element.path == rootPath || !toolkitOf(element.bus).windowRelative) return extents;
    if (extents.x == offscreenCoordinate || extents.y == offscreenCoordinate) return extents;
    const auto origin = contentOriginOf(element);
    if (!origin) return std::nullopt;
    Extents placed = extents;
    placed.x += static_cast<int32_t>(origin->x);
    placed.y += static_cast<int32_t>(origin->y);
    return placed;
  }

  /// A notebook page lies under its tab, where a walk that labels the tab
  /// never looks. The children of each selected tab of a page tab list are
  /// listed after the tabs, so the controls of the shown page are walked
  /// like the tab list's own children; the other pages are not shown and
  /// stay unread. Fails with the code of a tab that did not answer in time.
  int32_t addSelectedPages(std::vector<AXElement>& tabs) {
    // Each tab's pages, in the order of the tabs. Tabs the object cache
    // holds with all their children need no call.
    std::vector<std::vector<AXElement>> pagesOf(tabs.size());
    std::vector<std::size_t> live;
    std::vector<AtspiBus::Call> calls;
    for (std::size_t t = 0; t < tabs.size(); ++t) {
      const AtspiItem* item = cachedItem(tabs[t]);
      auto children = item ? cachedChildren(tabs[t]) : std::nullopt;
      if (children) {
        if (item->states.has(AtspiState::selected)) pagesOf[t] = std::move(*children);
        continue;
      }
      live.push_back(t);
      calls.push_back(call(tabs[t], accessibleInterface, "GetState"));
      calls.push_back(call(tabs[t], accessibleInterface, "GetChildren"));
    }
    auto replies = send(std::move(calls));
    for (std::size_t i = 0; i < live.size(); ++i) {
      const int32_t stateCode = errorOf(replies[2 * i], AtspiRequestKind::attribute);
      const int32_t childrenCode = errorOf(replies[2 * i + 1], AtspiRequestKind::attribute);
      if (stateCode == AXError::cannotComplete || childrenCode == AXError::cannotComplete)
        return AXError::cannotComplete;
      if (stateCode != AXError::success || childrenCode != AXError::success) continue;
      const auto states = readStates(replies[2 * i].message.get());
      if (!states || !states->has(AtspiState::selected)) continue;
      if (auto children = readObjectRefs(replies[2 * i + 1].message.get()))
        pagesOf[live[i]] = std::move(*children);
    }
    for (auto& pages : pagesOf) tabs.insert(tabs.end(), pages.begin(), pages.end());
    return AXError::success;
  }

  AXElement applicationElement(PID pid) {
    if (!a11y()) return {};
    auto name = busOfProcess(pid);
    if (!name) {
      // An application that registered since the last listing.
      AXElement registry{registryName, rootPath};
      auto reply = sendOne(call(registry, accessibleInterface, "GetChildren"));
      if (!reply.ok()) return {};
      auto applications = readObjectRefs(reply.message.get());
      if (!applications) return {};
      std::vector<std::string> names;
      for (const auto& application : *applications) names.push_back(application.bus);
      learnProcesses(names);
      for (const auto& application : *applications) {
        const auto found = processOfBus.find(application.bus);
        if (found != processOfBus.end() && found->second == pid) {
          name = application.bus;
          break;
        }
      }
      if (!name) return {};
    }
    contact(*name);
    return AXElement{*name, rootPath};
  }

  /// Some toolkits build their tree only once a client asks for an
  /// object's attributes; the first contact asks, without waiting.
  void contact(const std::string& name) {
    if (!contacted.insert(name).second) return;
    auto c = call(AXElement{name, rootPath}, accessibleInterface, "GetAttributes");
    connectionFor(name)->sendWithoutReply(std::move(c.message));
    firstContacts().note(name);
  }

  /// What first contact costs, paid ahead of a scan: the process, the
  /// toolkit, the socket address (asking it makes the toolkit set up its
  /// accessibility side) and the socket's set-up, then the wake-up read.
  /// Bounded by `warmUpBudget`; whatever ran out of time is tried again by
  /// a later warm-up or scan.
  void prepare(const std::string& name) {
    if (!a11y() || !name.starts_with(':') || !isWellFormed(AXElement{name, rootPath})) return;
    const auto saved = deadline;
    const auto by = AtspiBus::Clock::now() + warmUpBudget;
    deadline = saved ? std::min(*saved, by) : by;
    learnProcesses({name});
    contact(name);
    if (applicationSockets) {
      Socket& socket = direct[name];
      // A socket that ran out of time before is asked at once here.
      if (socket.state == Socket::State::toAsk) socket.askAgainAt = {};
      addressTimeout = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(warmUpAddressTimeout).count());
      send({});
      addressTimeout = 0;
      if (socket.state == Socket::State::starting) socket.connection->waitUntilRunning(socket.runningBy);
      connectionFor(name);
    }
    learnToolkits({name});
    if (toolkitOf(name).framesPageLazily) askPageFrames(name);
    deadline = saved;
  }

  /// Asks a toolkit that frames its page lazily for the frame of the page
  /// shown in each of its windows, so that it starts publishing its page's
  /// frames before a chord; the answers are not kept. A page that is not
  /// there yet is asked by the first walk that reaches it.
  void askPageFrames(const std::string& name) {
    auto reply = sendOne(call(AXElement{name, rootPath}, accessibleInterface, "GetChildren"));
    if (errorOf(reply, AtspiRequestKind::attribute) != AXError::success) return;
    const auto toplevels = readObjectRefs(reply.message.get());
    if (!toplevels) return;
    static constexpr std::array<uint32_t, 1> showing = {AtspiState::showing};
    static constexpr std::array<uint32_t, 1> pages = {AtspiRole::documentWeb};
    std::vector<AtspiBus::Call> searches;
    for (const auto& toplevel : *toplevels)
      searches.push_back(matchesCall(toplevel, showing, pages, matchAny, true, 1));
    std::vector<AtspiBus::Call> extents;
    for (const auto& found : send(std::move(searches))) {
      if (errorOf(found, AtspiRequestKind::searchPredicate) != AXError::success) continue;
      const auto page = readObjectRefs(found.message.get());
      if (page && !page->empty()) extents.push_back(extentsCall(page->front()));
    }
    if (!extents.empty()) send(std::move(extents));
  }

  /// Drops what was learned of an application that has gone. Bus names are
  /// never given out again, so nothing is lost but memory.
  void forget(const std::string& name) {
    dropApplications([&](const std::string& other) { return other == name; });
    firstContacts().forget(name);
    firstFrameRequests().forget(name);
  }

  /// Drops what was learned of the applications whose bus name `which`
  /// picks, from every per-application table: the one place that lists them.
  template <typename Which>
  void dropApplications(const Which& which) {
    const auto byName = [&](const auto& entry) { return which(entry.first); };
    std::erase_if(direct, byName);
    std::erase_if(processOfBus, byName);
    std::erase_if(contacted, [&](const std::string& name) { return which(name); });
    std::erase_if(framesAsked, [&](const std::string& name) { return which(name); });
    std::erase_if(toolkits, byName);
    std::erase_if(toolkitRetry, byName);
    std::erase_if(windows, byName);
    std::erase_if(scales, byName);
    std::erase_if(applicationTimeouts, byName);
    std::erase_if(itemCacheUse, byName);
    std::erase_if(scanItems, byName);
    std::erase_if(recentRoles, [&](const auto& entry) { return which(entry.first.bus); });
    std::erase_if(recentRowCells, [&](const auto& entry) { return which(entry.first.bus); });
  }

  std::vector<AXResult<std::vector<AXValue>>> readAttributesOfEach(std::span<const AXAttributeRead> reads);
  AXResult<std::vector<AXValue>> readAttributes(const AXElement& element,
                                                std::span<const std::string_view> names) {
    const AXAttributeRead read{element, names};
    return std::move(readAttributesOfEach(std::span<const AXAttributeRead>(&read, 1)).front());
  }
  AXResult<std::vector<AXValue>> composeAttributes(const AXElement& element,
                                                   std::span<const AttributeKind> kinds,
                                                   const Gathered& gathered);
  std::optional<std::vector<AXValue>> knownAttributes(const AXElement& element,
                                                      std::span<const std::string_view> attributes);
  AXResult<std::vector<AXElement>> visibleRows(const AXElement& table);
  AXResult<std::vector<AXElement>> visibleRowsOf(std::vector<AXElement> children);
  AXResult<std::vector<AXElement>> rowsAmong(std::vector<AXElement> showing, const std::vector<bool>& isCell);
  AXResult<std::vector<std::string>> actionNames(const AXElement& element);
  AXResult<WindowID> windowNumber(const AXElement& window);
  int32_t raise(const AXElement& window);
  int32_t bringForward(PID pid);
  std::vector<AXResult<WindowID>> windowNumbers(std::span<const AXElement> windows);
  int32_t activate(std::optional<WindowID> window);
};

AXResult<std::vector<AXElement>> AtspiAccessibility::Impl::visibleRows(const AXElement& table) {
  // Collection queries answer which children are showing and which of
  // those are cells or headers; a long table has many rows scrolled away,
  // and only the showing ones are asked anything more.
  static constexpr std::array<uint32_t, 1> showing = {AtspiState::showing};
  static constexpr std::array<uint32_t, 1> cells = {AtspiRole::tableCell};
  std::vector<AtspiBus::Call> calls;
  calls.push_back(matchesCall(table, showing, {}, matchAll, false));
  calls.push_back(matchesCall(table, showing, cells, matchAny, false));
  calls.push_back(matchesCall(table, showing, tableHeaderRoles, matchAny, false));
  auto replies = send(std::move(calls));
  std::array<std::optional<std::vector<AXElement>>, 3> found;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const int32_t code = errorOf(replies[i], AtspiRequestKind::searchPredicate);
    if (failsWholeCall(code)) return fail(code);
    if (code == AXError::success) found[i] = readObjectRefs(replies[i].message.get());
  }
  if (found[0] && found[1] && found[2]) {
    const std::unordered_set<AXElement> cellSet(found[1]->begin(), found[1]->end());
    const std::unordered_set<AXElement> headerSet(found[2]->begin(), found[2]->end());
    std::vector<AXElement> shown;
    std::vector<bool> isCell;
    for (auto& child : *found[0]) {
      if (headerSet.contains(child)) continue;
      isCell.push_back(cellSet.contains(child));
      shown.push_back(std::move(child));
    }
    return rowsAmong(std::move(shown), isCell);
  }

  // An application without collection queries: every child's states.
  auto reply = sendOne(call(table, accessibleInterface, "GetChildren"));
  const int32_t code = errorOf(reply, AtspiRequestKind::attribute);
  if (code == AXError::noValue) return std::vector<AXElement>{};
  if (code != AXError::success) return fail(code);
  auto children = readObjectRefs(reply.message.get());
  if (!children) return std::vector<AXElement>{};
  return visibleRowsOf(std::move(*children));
}

AXResult<std::vector<AXElement>> AtspiAccessibility::Impl::visibleRowsOf(std::vector<AXElement> children) {
  std::vector<AtspiBus::Call> calls;
  for (const auto& child : children) {
    calls.push_back(call(child, accessibleInterface, "GetState"));
    calls.push_back(call(child, accessibleInterface, "GetRole"));
  }
  auto replies = send(std::move(calls));
  std::vector<AXElement> showing;
  std::vector<bool> isCell;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const int32_t stateCode = errorOf(replies[2 * i], AtspiRequestKind::attribute);
    const int32_t roleCode = errorOf(replies[2 * i + 1], AtspiRequestKind::attribute);
    if (stateCode == AXError::cannotComplete || roleCode == AXError::cannotComplete) {
      return fail(AXError::cannotComplete);
    }
    if (stateCode != AXError::success) continue;
    const auto states = readStates(replies[2 * i].message.get());
    if (!states || !states->has(AtspiState::showing)) continue;
    const uint32_t role =
        roleCode == AXError::success ? readUint(replies[2 * i + 1].message.get()).value_or(0) : 0;
    if (isTableHeader(role)) continue;
    showing.push_back(std::move(children[i]));
    isCell.push_back(role == AtspiRole::tableCell);
  }
  return rowsAmong(std::move(showing), isCell);
}

AXResult<std::vector<AXElement>> AtspiAccessibility::Impl::rowsAmong(std::vector<AXElement> showing,
                                                                     const std::vector<bool>& isCell) {
  // Frame and name tell which cells share a row and which one stands for
  // it; any other child is a row of its own.
  std::vector<AtspiBus::Call> calls;
  for (std::size_t i = 0; i < showing.size(); ++i) {
    if (!isCell[i]) continue;
    calls.push_back(extentsCall(showing[i]));
    calls.push_back(getProperty(showing[i], accessibleInterface, "Name"));
  }
  auto replies = send(std::move(calls));
  std::vector<AtspiTableChild> described(showing.size());
  std::vector<std::optional<AtspiExtents>> read(showing.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < showing.size(); ++i) {
    auto& child = described[i];
    child.showing = true;
    child.role = isCell[i] ? AtspiRole::tableCell : AtspiRole::tableRow;
    if (!isCell[i]) continue;
    auto& extents = replies[next++];
    auto& name = replies[next++];
    for (const auto* reply : {&extents, &name}) {
      if (errorOf(*reply, AtspiRequestKind::attribute) == AXError::cannotComplete) {
        return fail(AXError::cannotComplete);
      }
    }
    if (extents.ok()) {
      read[i] = readExtents(extents.message.get());
      if (read[i]) child.frame = frameOf(*read[i]);
      if (child.frame) child.frame = scaled(*child.frame, scaleOf(showing[i].bus));
    }
    if (name.ok()) child.name = readVariantString(name.message.get()).value_or("");
  }
  std::vector<AXElement> rows;
  for (std::size_t index : visibleRowIndexes(described)) {
    // Kept only within a scan, which drops them when it ends.
    if (deadline && itemCaches && isCell[index])
      recentRowCells.insert_or_assign(showing[index], RowCell{true, read[index]});
    rows.push_back(std::move(showing[index]));
  }
  return rows;
}

std::vector<AXResult<std::vector<AXValue>>> AtspiAccessibility::Impl::readAttributesOfEach(
    std::span<const AXAttributeRead> reads) {
  using Values = AXResult<std::vector<AXValue>>;
  if (!a11y()) return std::vector<Values>(reads.size(), fail(AXError::apiDisabled));

  std::vector<std::vector<AttributeKind>> kinds(reads.size());
  std::vector<Gathered> gathered(reads.size());
  std::vector<std::string> silent;
  {
    std::vector<std::string> names;
    for (const auto& read : reads) names.push_back(read.element.bus);
    silent = learnToolkits(names);
    fetchItemCaches(names);
    if (deadline) {
      for (const auto& name : names) {
        if (auto found = scanItems.find(name); found != scanItems.end()) found->second.read = true;
      }
    }
  }

  // The calls of every element go out at once: one round trip for all.
  // `into` says where each reply goes. A call on the element itself that
  // fails for the element fails its whole read; one on its parent only when
  // the application stopped answering.
  using Take = void (*)(Gathered&, int32_t, sd_bus_message*);
  struct Route {
    Gathered* gathered;
    Take take;
    bool onElement;
  };
  std::vector<AtspiBus::Call> calls;
  std::vector<Route> into;
  auto add = [&](Gathered& g, AtspiBus::Call c, Take take, bool onElement = true) {
    calls.push_back(std::move(c));
    into.push_back({&g, take, onElement});
  };
  auto sendAll = [&] {
    auto replies = send(std::move(calls));
    for (std::size_t k = 0; k < replies.size(); ++k) {
      Gathered& g = *into[k].gathered;
      if (g.failure != AXError::success) continue;
      const int32_t code = errorOf(replies[k], AtspiRequestKind::attribute);
      if (into[k].onElement ? failsWholeCall(code) : failsDependentCall(code)) {
        g.failure = code;
        continue;
      }
      into[k].take(g, code, code == AXError::success ? replies[k].message.get() : nullptr);
    }
    calls.clear();
    into.clear();
  };

  for (std::size_t i = 0; i < reads.size(); ++i) {
    const AXElement& element = reads[i].element;
    Gathered& g = gathered[i];
    Needs needs;
    for (auto name : reads[i].attributes) {
      kinds[i].push_back(attributeKind(name));
      addNeeds(needs, kinds[i].back());
    }
    if (!isWellFormed(element)) {
      g.failure = AXError::invalidUIElement;
      continue;
    }
    // An application that just let its toolkit question time out costs
    // this read one timeout, not two.
    if (std::find(silent.begin(), silent.end(), element.bus) != silent.end()) {
      g.failure = AXError::cannotComplete;
      continue;
    }
    // The role tells whether children are a notebook's tabs, whose pages
    // are listed with them; a walk has mostly just read it.
    if (needs.children && !needs.role) {
      if (const auto known = recentRoles.find(element); known != recentRoles.end()) {
        g.role = known->second;
      } else {
        needs.role = true;
      }
    }
    // Toolkits that set SHOWING on windows only show every element.
    if (needs.hidden && !toolkitOf(element.bus).windowRelative && element.path != rootPath)
      needs.states = true;
    // A row's cell was just found by its role and asked for its extents;
    // each serves once, and a later read asks again.
    if (const auto cell = recentRowCells.find(element); cell != recentRowCells.end()) {
      RowCell& known = cell->second;
      if (needs.role && known.role) {
        g.role = AtspiRole::tableCell;
        g.roleCode = AXError::success;
        needs.role = known.role = false;
        servedTotal.fetch_add(1, std::memory_order_relaxed);
      }
      if (needs.extents && known.extents) {
        g.extents = std::exchange(known.extents, std::nullopt);
        g.extentsCode = AXError::success;
        needs.extents = false;
        servedTotal.fetch_add(1, std::memory_order_relaxed);
      }
      if (!known.role && !known.extents) recentRowCells.erase(cell);
    }
    // The application's object cache serves the role and states, and the
    // children when it lists all of them; the rest is read live.
    if (const AtspiItem* item = cachedItem(element)) {
      ++scanItems[element.bus].served;
      servedTotal.fetch_add(1, std::memory_order_relaxed);
      g.role = item->role;
      g.roleCode = AXError::success;
      g.states = item->states;
      g.statesCode = AXError::success;
      needs.role = needs.states = false;
      if (needs.children) {
        if (auto children = cachedChildren(element)) {
          g.children = std::move(children);
          g.childrenCode = AXError::success;
          needs.children = false;
        }
      }
    }
    if (needs.role) add(g, call(element, accessibleInterface, "GetRole"), takeRole);
    if (needs.states) add(g, call(element, accessibleInterface, "GetState"), takeStates);
    if (needs.extents) add(g, extentsCall(element), takeExtents);
    if (needs.children) add(g, call(element, accessibleInterface, "GetChildren"), takeChildren);
  }
  sendAll();

  // What some roles depend on, for all elements together: the states
  // (combo boxes, entries), then the parent and its role (menus).
  for (std::size_t i = 0; i < reads.size(); ++i) {
    Gathered& g = gathered[i];
    if (g.failure != AXError::success || !g.role) continue;
    if (std::find(kinds[i].begin(), kinds[i].end(), AttributeKind::role) == kinds[i].end()) continue;
    if (roleDependsOnStates(*g.role) && !g.states && g.statesCode == AXError::failure)
      add(g, call(reads[i].element, accessibleInterface, "GetState"), takeStates);
    if (roleDependsOnParent(*g.role)) {
      if (const AtspiItem* item = cachedItem(reads[i].element)) {
        g.parent = item->parent;
      } else {
        add(g, getProperty(reads[i].element, accessibleInterface, "Parent"), takeParent);
      }
    }
  }
  if (!calls.empty()) sendAll();
  // Siblings share their parent: its role is asked once.
  std::unordered_map<AXElement, std::vector<Gathered*>> byParent;
  for (auto& g : gathered) {
    if (g.failure != AXError::success || !g.parent || !isWellFormed(*g.parent)) continue;
    if (const AtspiItem* parent = cachedItem(*g.parent)) {
      g.parentRole = parent->role;
      continue;
    }
    auto& siblings = byParent[*g.parent];
    if (siblings.empty()) add(g, call(*g.parent, accessibleInterface, "GetRole"), takeParentRole, false);
    siblings.push_back(&g);
  }
  if (!calls.empty()) sendAll();
  for (auto& [parent, siblings] : byParent) {
    for (Gathered* sibling : siblings) {
      if (sibling == siblings.front()) continue;
      if (sibling->failure == AXError::success) sibling->failure = siblings.front()->failure;
      sibling->parentRole = siblings.front()->parentRole;
    }
  }

  for (std::size_t i = 0; i < reads.size(); ++i) {
    Gathered& g = gathered[i];
    if (g.failure != AXError::success) continue;
    if (g.children && g.role == AtspiRole::pageTabList) {
      const int32_t code = addSelectedPages(*g.children);
      if (code != AXError::success) g.failure = code;
    }
  }
  for (std::size_t i = 0; i < reads.size(); ++i) {
    Gathered& g = gathered[i];
    const AXElement& element = reads[i].element;
    if (g.failure != AXError::success || !toolkitOf(element.bus).windowRelative) continue;
    if (g.children) inheritWindow(element, *g.children);
    if (g.extents) g.extents = onScreen(element, *g.extents);
  }

  // The roles read here serve the next batch, which mostly asks for the
  // children of these very elements.
  recentRoles.clear();
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (gathered[i].failure == AXError::success && gathered[i].role)
      recentRoles.insert_or_assign(reads[i].element, *gathered[i].role);
  }

  std::vector<Values> results;
  results.reserve(reads.size());
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (gathered[i].failure != AXError::success) {
      results.push_back(fail(gathered[i].failure));
      continue;
    }
    results.push_back(composeAttributes(reads[i].element, kinds[i], gathered[i]));
  }
  return results;
}

std::optional<std::vector<AXValue>> AtspiAccessibility::Impl::knownAttributes(
    const AXElement& element, std::span<const std::string_view> attributes) {
  const AtspiItem* item = isWellFormed(element) ? cachedItem(element) : nullptr;
  if (!item) return std::nullopt;
  // Only what the cached states alone decide, composed as a read would.
  std::vector<AttributeKind> kinds;
  for (const auto name : attributes) {
    const AttributeKind kind = attributeKind(name);
    if (kind != AttributeKind::enabled && kind != AttributeKind::hidden) return std::nullopt;
    kinds.push_back(kind);
  }
  Gathered g;
  g.states = item->states;
  g.statesCode = AXError::success;
  auto values = composeAttributes(element, kinds, g);
  if (!values) return std::nullopt;
  return std::move(values).value();
}

AXResult<std::vector<AXValue>> AtspiAccessibility::Impl::composeAttributes(
    const AXElement& element, std::span<const AttributeKind> kinds, const Gathered& g) {
  const auto& role = g.role;
  const auto& states = g.states;
  const auto& extents = g.extents;
  const auto& children = g.children;
  const double scale = scaleOf(element.bus);
  std::vector<AXValue> values;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    auto errorValue = [](int32_t code) { return AXValue{AXErrorValue{code == 0 ? AXError::failure : code}}; };
    switch (kinds[i]) {
      case AttributeKind::role: {
        if (!role) {
          values.push_back(errorValue(g.roleCode));
          break;
        }
        const AtspiRoleContext context{.parentRole = g.parentRole, .states = states.value_or(AtspiStates{})};
        values.push_back(AXValue{std::string(axRoleString(*role, context))});
        break;
      }
      case AttributeKind::position:
        if (extents) {
          values.push_back(AXValue{AXPoint{extents->x * scale, extents->y * scale}});
        } else {
          values.push_back(errorValue(g.extentsCode));
        }
        break;
      case AttributeKind::size:
        if (extents) {
          values.push_back(AXValue{AXSize{extents->width * scale, extents->height * scale}});
        } else {
          values.push_back(errorValue(g.extentsCode));
        }
        break;
      case AttributeKind::enabled:
        if (states) {
          values.push_back(AXValue{isEnabled(toolkitOf(element.bus), *states)});
        } else {
          values.push_back(errorValue(g.statesCode));
        }
        break;
      case AttributeKind::hidden:
        if (toolkitOf(element.bus).windowRelative || element.path == rootPath) {
          values.push_back(AXValue{false});
        } else if (states) {
          values.push_back(AXValue{!isShown(toolkitOf(element.bus), *states, false)});
        } else {
          values.push_back(errorValue(g.statesCode));
        }
        break;
      case AttributeKind::children:
      case AttributeKind::windows:
        if (children) {
          values.push_back(AXValue{*children});
        } else {
          values.push_back(errorValue(g.childrenCode));
        }
        break;
      case AttributeKind::visibleRows: {
        auto rows = visibleRows(element);
        if (!rows) return fail(rows.error());
        if (toolkitOf(element.bus).windowRelative) inheritWindow(element, *rows);
        values.push_back(AXValue{std::move(rows).value()});
        break;
      }
      case AttributeKind::frontmost: {
        const auto pid = processOf(element.bus);
        const auto active = windowSystem.activePID ? windowSystem.activePID() : std::nullopt;
        values.push_back(AXValue{pid.has_value() && active == pid});
        break;
      }
      case AttributeKind::noValue:
        values.push_back(errorValue(AXError::noValue));
        break;
      case AttributeKind::unsupported:
        values.push_back(errorValue(AXError::attributeUnsupported));
        break;
    }
  }
  return values;
}

AXResult<std::vector<std::string>> AtspiAccessibility::Impl::actionNames(const AXElement& element) {
  if (!isWellFormed(element)) return fail(AXError::invalidUIElement);
  if (!a11y()) return fail(AXError::apiDisabled);
  // The names come one by one from GetName: the names GetActions lists are
  // empty in Chromium and LibreOffice, key bindings in Firefox and
  // translated in GTK.
  auto count = sendOne(getProperty(element, actionInterface, "NActions"));
  const int32_t countCode = errorOf(count, AtspiRequestKind::action);
  // An element without actions answers with a plain failure in GTK ("Get
  // failed"), so only a failure of the element itself is passed on.
  if (countCode != AXError::success) {
    return fail(failsWholeCall(countCode) ? countCode : AXError::actionUnsupported);
  }
  const auto n = readVariantInt(count.message.get());
  if (!n) return fail(AXError::failure);
  std::vector<AtspiBus::Call> calls;
  for (int32_t i = 0; i < std::min(*n, kMaxActionNames); ++i) {
    auto c = call(element, actionInterface, "GetName");
    if (c.message) sd_bus_message_append(c.message.get(), "i", i);
    calls.push_back(std::move(c));
  }
  auto replies = send(std::move(calls));
  std::vector<std::string> names;
  names.reserve(replies.size());
  for (auto& reply : replies) {
    const int32_t code = errorOf(reply, AtspiRequestKind::action);
    if (failsWholeCall(code)) return fail(code);
    const char* name = nullptr;
    // A name that cannot be read keeps its place: DoAction takes indexes.
    if (code != AXError::success || sd_bus_message_read(reply.message.get(), "s", &name) < 0 || !name) {
      names.emplace_back();
      continue;
    }
    names.emplace_back(name);
  }
  return names;
}

AXResult<WindowID> AtspiAccessibility::Impl::windowNumber(const AXElement& window) {
  return std::move(windowNumbers(std::span<const AXElement>(&window, 1)).front());
}

std::vector<AXResult<WindowID>> AtspiAccessibility::Impl::windowNumbers(std::span<const AXElement> elements) {
  std::vector<AXResult<WindowID>> numbers(elements.size(), fail(AXError::invalidUIElement));
  if (!a11y()) {
    std::fill(numbers.begin(), numbers.end(), fail(AXError::apiDisabled));
    return numbers;
  }
  // The extents and names of many windows per round trip, and each
  // process's client windows asked once. An application may list thousands
  // of windows: they go in parts, so that what is already sent when the
  // deadline comes stays small (making, and giving up, thousands of calls
  // takes time of its own).
  constexpr std::size_t windowsPerRoundTrip = 256;
  std::unordered_map<PID, std::vector<ClientWindow>> clientsOf;
  for (std::size_t start = 0; start < elements.size(); start += windowsPerRoundTrip) {
    if (AtspiBus::Clock::now() >= until()) {
      std::fill(numbers.begin() + static_cast<std::ptrdiff_t>(start), numbers.end(),
                fail(AXError::deadlinePassed));
      break;
    }
    const std::size_t end = std::min(elements.size(), start + windowsPerRoundTrip);
    std::vector<std::size_t> asked;
    std::vector<AtspiBus::Call> calls;
    for (std::size_t i = start; i < end; ++i) {
      if (!isWellFormed(elements[i])) continue;
      asked.push_back(i);
      calls.push_back(extentsCall(elements[i]));
      calls.push_back(getProperty(elements[i], accessibleInterface, "Name"));
    }
    auto replies = send(std::move(calls));
    // Applications that did not answer these calls in time are not asked
    // their toolkit now: they would only let it time out too.
    std::vector<std::string> buses;
    for (std::size_t k = 0; k < asked.size(); ++k) {
      if (errorOf(replies[2 * k], AtspiRequestKind::attribute) == AXError::success)
        buses.push_back(elements[asked[k]].bus);
    }
    learnToolkits(buses);
    for (std::size_t k = 0; k < asked.size(); ++k) {
      const AXElement& window = elements[asked[k]];
      const AtspiBus::Reply& extentsReply = replies[2 * k];
      const AtspiBus::Reply& nameReply = replies[2 * k + 1];
      const int32_t extentsCode = errorOf(extentsReply, AtspiRequestKind::attribute);
      if (extentsCode != AXError::success) {
        numbers[asked[k]] = fail(extentsCode);
        continue;
      }
      const auto extents = readExtents(extentsReply.message.get());
      std::string name;
      if (nameReply.ok()) name = readVariantString(nameReply.message.get()).value_or("");
      if (toolkitOf(window.bus).windowRelative) {
        // Paired anew on every call, which follows a window that moved.
        const auto paired = pairContentWindow(window, extents, name);
        numbers[asked[k]] = paired ? paired->id : WindowID(0);
        continue;
      }
      const auto pid = processOf(window.bus);
      if (!pid || !extents || !windowSystem.clientWindows) {
        numbers[asked[k]] = WindowID(0);
        continue;
      }
      auto clients = clientsOf.find(*pid);
      if (clients == clientsOf.end())
        clients = clientsOf.emplace(*pid, windowSystem.clientWindows(*pid)).first;
      const WindowPairing pairing =
          pairAccessibleWindowAtAnyScale(*pid, frameOf(*extents), name, clients->second);
      // Windows are paired before anything inside them is read, so the scale
      // learned here holds for the reads that follow.
      if (pairing.window.raw() != 0) scales[window.bus] = pairing.scale;
      numbers[asked[k]] = pairing.window;
    }
  }
  return numbers;
}

int32_t AtspiAccessibility::Impl::raise(const AXElement& window) {
  auto number = windowNumber(window);
  // Remembered even when unknown, so that a later frontmost request does
  // not bring back a window raised for an earlier action.
  if (const auto pid = processOf(window.bus)) {
    raisedWindows[*pid] = number && number->raw() != 0 ? std::optional<WindowID>(*number) : std::nullopt;
  }
  if (!number) return number.error();
  return activate(*number);
}

int32_t AtspiAccessibility::Impl::bringForward(PID pid) {
  const auto clients =
      windowSystem.clientWindows ? windowSystem.clientWindows(pid) : std::vector<ClientWindow>{};
  const auto raised = raisedWindows.find(pid);
  const bool frontmost = windowSystem.activePID && windowSystem.activePID() == pid;
  const auto window = windowToActivateForFrontmost(
      pid, clients, raised != raisedWindows.end() ? raised->second : std::nullopt, frontmost);
  if (!window) return frontmost ? AXError::success : AXError::failure;
  return activate(*window);
}

int32_t AtspiAccessibility::Impl::activate(std::optional<WindowID> window) {
  if (!window || window->raw() == 0 || !windowSystem.activate) return AXError::failure;
  return windowSystem.activate(*window) ? AXError::success : AXError::failure;
}

AtspiAccessibility::AtspiAccessibility(AXWindowSystem windowSystem, bool applicationSockets)
    : impl_(std::make_unique<Impl>()) {
  impl_->windowSystem = std::move(windowSystem);
  impl_->applicationSockets = applicationSockets;
}

AtspiAccessibility::~AtspiAccessibility() = default;

float AtspiAccessibility::systemWideMessagingTimeout() { return defaultTimeoutSeconds.load(); }

bool AtspiAccessibility::isProcessTrusted() {
  auto* session = impl_->sessionBus();
  if (!session) return false;
  AtspiBus::Call c{session->newCall("org.a11y.Bus", "/org/a11y/bus", propertiesInterface, "Get"),
                   sessionTimeoutMicroseconds};
  if (c.message) sd_bus_message_append(c.message.get(), "ss", "org.a11y.Status", "IsEnabled");
  auto reply = session->call(std::move(c));
  if (!reply.ok()) return false;
  int enabled = 0;
  if (sd_bus_message_enter_container(reply.message.get(), SD_BUS_TYPE_VARIANT, "b") < 0) return false;
  if (sd_bus_message_read(reply.message.get(), "b", &enabled) < 0) return false;
  return enabled != 0 && impl_->a11y() != nullptr;
}

void AtspiAccessibility::requestTrust() {
  auto* session = impl_->sessionBus();
  if (!session) return;
  AtspiBus::Call c{session->newCall("org.a11y.Bus", "/org/a11y/bus", propertiesInterface, "Set"),
                   sessionTimeoutMicroseconds};
  if (c.message) sd_bus_message_append(c.message.get(), "ssv", "org.a11y.Status", "IsEnabled", "b", 1);
  // Switching the bus on is not all some toolkits need: Qt 5 finds the bus
  // only through its address on the display.
  if (session->call(std::move(c)).ok()) publishBusAddress();
}

void AtspiAccessibility::publishBusAddress() {
  if (!impl_->windowSystem.publishBusAddress) return;
  auto address = AtspiBus::accessibilityAddress();
  if (address) impl_->windowSystem.publishBusAddress(*address);
}

void AtspiAccessibility::setSystemWideMessagingTimeout(float seconds) {
  if (seconds > 0) defaultTimeoutSeconds.store(seconds);
}

void AtspiAccessibility::setMessagingTimeout(const AXElement& application, float seconds) {
  if (application.bus.empty()) return;
  if (seconds > 0) {
    impl_->applicationTimeouts[application.bus] = seconds;
  } else {
    impl_->applicationTimeouts.erase(application.bus);
  }
}

AXElement AtspiAccessibility::applicationElement(PID pid) { return impl_->applicationElement(pid); }

AXResult<AXValue> AtspiAccessibility::copyAttributeValue(const AXElement& element,
                                                         std::string_view attribute) {
  const std::array<std::string_view, 1> names = {attribute};
  auto values = impl_->readAttributes(element, names);
  if (!values) return fail(values.error());
  const AXValue& value = values->front();
  if (const auto* error = value.error()) return fail(error->code);
  return value;
}

AXResult<std::vector<AXValue>> AtspiAccessibility::copyMultipleAttributeValues(
    const AXElement& element, std::span<const std::string_view> attributes) {
  return impl_->readAttributes(element, attributes);
}

std::vector<AXResult<std::vector<AXValue>>> AtspiAccessibility::copyAttributeValuesOfEach(
    std::span<const AXAttributeRead> reads) {
  return impl_->readAttributesOfEach(reads);
}

std::optional<std::vector<AXValue>> AtspiAccessibility::knownAttributeValues(
    const AXElement& element, std::span<const std::string_view> attributes) {
  return impl_->knownAttributes(element, attributes);
}

AXResult<AXValue> AtspiAccessibility::copyParameterizedAttributeValue(const AXElement& element,
                                                                      std::string_view attribute,
                                                                      const AXSearchPredicate& parameter) {
  if (attribute != AXParameterizedAttribute::elementsForSearchPredicate) {
    return fail(AXError::parameterizedAttributeUnsupported);
  }
  if (!isWellFormed(element)) return fail(AXError::invalidUIElement);
  if (!impl_->a11y()) return fail(AXError::apiDisabled);

  const auto roles = rolesForSearchKeys(parameter.searchKeys);
  if (roles.empty()) return AXValue{std::vector<AXElement>{}};
  std::vector<uint32_t> states;
  if (parameter.visibleOnly) states.push_back(AtspiState::showing);
  const int32_t count = parameter.resultsLimit < 0 ? 0 : parameter.resultsLimit;
  auto c = impl_->matchesCall(element, states, roles, matchAny, !parameter.immediateDescendantsOnly, count);
  if (!c.message) return fail(AXError::failure);
  auto reply = impl_->sendOne(std::move(c));
  const int32_t code = errorOf(reply, AtspiRequestKind::searchPredicate);
  if (code != AXError::success) return fail(code);
  auto matches = readObjectRefs(reply.message.get());
  if (!matches) return fail(AXError::failure);
  if (impl_->toolkitOf(element.bus).windowRelative) impl_->inheritWindow(element, *matches);
  return AXValue{std::move(*matches)};
}

AXResult<std::vector<std::string>> AtspiAccessibility::copyActionNames(const AXElement& element) {
  auto names = impl_->actionNames(element);
  if (!names) return names;
  // The press is advertised, first, only where an action does what a click
  // does (see `performAction`); the toolkit's own names follow.
  std::vector<std::string> out;
  if (clickActionIndex(*names)) out.emplace_back(AXAction::press);
  out.insert(out.end(), names->begin(), names->end());
  return out;
}

int32_t AtspiAccessibility::performAction(const AXElement& element, std::string_view action) {
  if (action == AXAction::raise) return impl_->raise(element);
  if (action != AXAction::press) return AXError::actionUnsupported;
  auto names = impl_->actionNames(element);
  if (!names) return names.error();
  // Only an action that does what a click does stands for the press; an
  // element without one is clicked instead.
  const auto index = clickActionIndex(*names);
  if (!index) return AXError::actionUnsupported;
  auto c = impl_->call(element, actionInterface, "DoAction");
  if (c.message) sd_bus_message_append(c.message.get(), "i", *index);
  auto reply = impl_->sendOne(std::move(c));
  const int32_t code = errorOf(reply, AtspiRequestKind::action);
  if (code != AXError::success) return code;
  int done = 0;
  if (sd_bus_message_read(reply.message.get(), "b", &done) < 0) return AXError::failure;
  // A refused action is not a press: the caller falls back to a click.
  return done ? AXError::success : AXError::failure;
}

int32_t AtspiAccessibility::setAttributeValue(const AXElement& element, std::string_view attribute,
                                              bool value) {
  if (!isWellFormed(element)) return AXError::invalidUIElement;
  if (!impl_->a11y()) return AXError::apiDisabled;
  if (attribute == AXAttribute::enhancedUserInterface || attribute == AXAttribute::manualAccessibility) {
    if (!value) return AXError::success;
    // Asking for an object's attributes is what makes a lazy toolkit
    // publish its tree.
    auto reply = impl_->sendOne(impl_->call(element, accessibleInterface, "GetAttributes"));
    return errorOf(reply, AtspiRequestKind::attribute);
  }
  if (attribute == AXAttribute::main) {
    if (!value) return AXError::success;
    return impl_->raise(element);
  }
  if (attribute == AXAttribute::frontmost) {
    if (!value) return AXError::success;
    const auto pid = impl_->processOf(element.bus);
    if (!pid) return AXError::invalidUIElement;
    return impl_->bringForward(*pid);
  }
  return AXError::attributeUnsupported;
}

AXResult<WindowID> AtspiAccessibility::windowNumber(const AXElement& window) {
  return impl_->windowNumber(window);
}

WebContentPending AtspiAccessibility::pendingWebContent(const AXElement& application) {
  if (!isWellFormed(application) || !impl_->a11y()) return WebContentPending::nothing;
  impl_->learnToolkits({application.bus});
  const AtspiToolkit toolkit = impl_->toolkitOf(application.bus);
  const auto since = [&](FirstTimes& first, std::chrono::milliseconds within) {
    const auto at = first.of(application.bus);
    return at && std::chrono::steady_clock::now() - *at < within;
  };
  if (toolkit.buildsWebTreeLazily && since(firstContacts(), webContentBuildTime))
    return WebContentPending::content;
  if (toolkit.framesPageLazily && since(firstFrameRequests(), pageFramesTime))
    return WebContentPending::frames;
  return WebContentPending::nothing;
}

std::vector<AXResult<WindowID>> AtspiAccessibility::windowNumbers(std::span<const AXElement> windows) {
  return impl_->windowNumbers(windows);
}

void AtspiAccessibility::setCallDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  const auto& startedFor = impl_->startedFor;
  // The scan whose reads were started ahead takes what they fetched, for
  // each of its applications this context reads.
  if (deadline && startedFor == deadline) {
    impl_->deadline = deadline;
    return;
  }
  // When one of them is done, what the others have not read yet stays for
  // them.
  const bool oneOfThemDone = !deadline && startedFor && impl_->deadline == startedFor;
  if (!oneOfThemDone) impl_->startedFor.reset();
  impl_->endScanItems(oneOfThemDone);
  impl_->deadline = deadline;
}

void AtspiAccessibility::startScanOf(const AXElement& application,
                                     std::chrono::steady_clock::time_point deadline) {
  if (impl_->startedFor != deadline) {
    impl_->endScanItems();
    impl_->startedFor.reset();
  }
  if (!isWellFormed(application) || !impl_->a11y()) return;
  // Fetched under the scan's deadline, and kept without it: nothing is
  // served before the scan sets that deadline.
  impl_->deadline = deadline;
  impl_->learnToolkits({application.bus});
  impl_->fetchItemCaches({application.bus});
  impl_->deadline.reset();
  impl_->startedFor = deadline;
}

void AtspiAccessibility::useObjectCaches(bool use) {
  impl_->itemCaches = use;
  impl_->scanItems.clear();
}

std::size_t AtspiAccessibility::objectCacheReads() const { return impl_->servedTotal.load(); }

std::size_t AtspiAccessibility::objectCacheFetches() const { return impl_->fetchedTotal.load(); }

void AtspiAccessibility::prepareApplication(const AXElement& application) {
  if (application.isNull()) {
    impl_->a11y();
    return;
  }
  impl_->prepare(application.bus);
}

void AtspiAccessibility::forgetApplication(const AXElement& application) { impl_->forget(application.bus); }

AtspiAccessibility::Contact AtspiAccessibility::contactWith(const AXElement& application) {
  Contact contact;
  const auto found = impl_->direct.find(application.bus);
  if (found == impl_->direct.end()) return contact;
  contact.addressRequests = found->second.asks;
  contact.socketRunning = impl_->bus && impl_->connectionFor(application.bus) != impl_->bus.get();
  return contact;
}

std::optional<PID> AtspiAccessibility::processOf(const AXElement& element) {
  return impl_->processOf(element.bus);
}

std::string AtspiAccessibility::connectionError() {
  impl_->a11y();
  return impl_->connectError;
}

}  // namespace glintkey
