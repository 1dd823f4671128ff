#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/Identifiers.h"
#include "core/Result.h"
#include "platform/Accessibility.h"
#include "platform/MainLoop.h"

namespace glintkey {

class AtspiBus;

/// Follows the applications registered on the accessibility bus: lists them
/// once, then learns each arrival and departure from the registry's and the
/// bus's signals. The signals arrive on a connection of its own, watched on
/// the main loop, so an idle program polls nothing and wakes only when an
/// application comes or goes. Every call it makes on the bus is
/// asynchronous: the main thread never waits for the bus.
///
/// When the bus goes away, every application reported is reported gone,
/// and the bus is looked for again once a second (connecting as `start`
/// does) until it is back; then the applications registered on the new
/// bus are reported as at start.
class AtspiRegistryWatch {
 public:
  struct Events {
    /// An application that is registered (at start, or newly), with its
    /// process when the bus knows it.
    std::function<void(const AXElement& application, std::optional<PID> pid)> appeared;
    /// An application that was reported and has left the bus.
    std::function<void(const AXElement& application, std::optional<PID> pid)> gone;
  };

  /// Connects and starts listening on `loop`, which must outlive the
  /// watch; an error when the accessibility bus cannot be reached. Events
  /// are delivered on `loop`.
  static Result<std::unique_ptr<AtspiRegistryWatch>, std::string> start(MainLoop& loop, Events events);
  ~AtspiRegistryWatch();
  AtspiRegistryWatch(const AtspiRegistryWatch&) = delete;
  AtspiRegistryWatch& operator=(const AtspiRegistryWatch&) = delete;

 private:
  struct Impl;
  explicit AtspiRegistryWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace glintkey
