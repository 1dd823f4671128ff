// tests/platform/atspi/: an application on the other end of a peer connection, answering the
// accessibility calls for a table of objects, so that the AT-SPI units are tested without a desktop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/atspi/AtspiActing.h"
#include "platform/atspi/AtspiAttributeReader.h"
#include "platform/atspi/AtspiBus.h"
#include "platform/atspi/AtspiConnections.h"
#include "platform/atspi/AtspiContact.h"
#include "platform/atspi/AtspiGeometry.h"
#include "platform/atspi/AtspiScanCache.h"
#include "platform/atspi/AtspiVisibleRows.h"

namespace glintkey {

/// One application served over a socket pair: it answers for `objects` by
/// object path, and plays the bus daemon too (the process of a bus name).
/// Every call it receives is counted by member. Members in `silent` are
/// never answered, like an application whose loop is stuck on them.
class AtspiTestPeer {
 public:
  /// The bus name its objects' references carry.
  static constexpr const char* bus = ":1.5";
  static constexpr const char* root = "/org/a11y/atspi/accessible/root";

  struct Object {
    uint32_t role = 0;
    /// State numbers (`AtspiState`).
    std::vector<uint32_t> states;
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::string name;
    /// Object paths.
    std::string parent;
    std::vector<std::string> children;
    std::vector<std::string> actions;
    /// DoAction answers false.
    bool refusesActions = false;
  };
  struct Options {
    int32_t pid = 4242;
    std::string toolkit = "GTK";
    std::string version = "3.24.41";
    std::set<std::string> silent;
  };

  AtspiTestPeer(std::map<std::string, Object> objects, Options options);
  ~AtspiTestPeer();
  AtspiTestPeer(const AtspiTestPeer&) = delete;
  AtspiTestPeer& operator=(const AtspiTestPeer&) = delete;

  /// The client's end, once.
  std::unique_ptr<AtspiBus> connect();
  /// Calls received so far with this member ("GetRole", "Get:Name", ...;
  /// a property read counts as "Get:" and the property's name).
  int calls(std::string_view member) const;
  /// The (path, index) of each action done.
  std::vector<std::pair<std::string, int32_t>> actionsDone() const;

 private:
  void serve(int fd, std::stop_token stop);
  /// Answers one call; false when it is not to be answered.
  void answer(sd_bus_message* call);
  void count(const std::string& member);

  std::map<std::string, Object> objects_;
  Options options_;
  int clientFd_ = -1;
  mutable std::mutex mutex_;
  std::map<std::string, int, std::less<>> counts_;
  std::vector<std::pair<std::string, int32_t>> done_;
  std::jthread thread_;
};

/// A lane's units over a peer, as the accessibility facade puts them
/// together, with the records they fill; `windowSystem` is the desktop
/// they see (none unless a test gives one).
struct AtspiPeerLane {
  explicit AtspiPeerLane(AtspiTestPeer& peer, AXWindowSystem system = {}) : windowSystem(std::move(system)) {
    connections.useBus(peer.connect());
  }
  AXWindowSystem windowSystem;
  AtspiApplications applications;
  AtspiConnections connections{applications, false};
  AtspiContact contact{connections, applications};
  AtspiGeometry geometry{connections, applications, windowSystem};
  AtspiScanCache scanCache{connections, applications};
  AtspiVisibleRows visibleRows{connections, applications, scanCache};
  AtspiAttributeReader reader{
      {connections, applications, contact, scanCache, geometry, visibleRows, windowSystem}};
  AtspiActing acting{{connections, applications, contact, geometry, windowSystem}};
};

}  // namespace glintkey
