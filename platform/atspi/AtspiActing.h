// platform/atspi/: acting on elements: their actions, their windows' numbers, raising a window and
// bringing an application forward.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiApplication.h"
#include "platform/atspi/AtspiConnections.h"
#include "platform/atspi/AtspiContact.h"
#include "platform/atspi/AtspiGeometry.h"

namespace glintkey {

/// What one lane does to elements, and the window numbers it needs for it.
class AtspiActing {
 public:
  /// An application may list thousands of windows: their numbers are asked
  /// in parts of this many, so that what is already sent when the deadline
  /// comes stays small (making, and giving up, thousands of calls takes
  /// time of its own).
  static constexpr std::size_t windowsPerRoundTrip = 256;

  struct Parts {
    AtspiConnections& connections;
    AtspiApplications& applications;
    AtspiContact& contact;
    AtspiGeometry& geometry;
    const AXWindowSystem& windowSystem;
  };
  explicit AtspiActing(Parts parts) : p_(parts) {}

  /// The toolkit's own action names, by index (a name that cannot be read
  /// keeps its place, empty).
  AXResult<std::vector<std::string>> actionNames(const AXElement& element);
  /// `Accessibility::copyActionNames`: the press first where an action
  /// does what a click does, then the toolkit's names.
  AXResult<std::vector<std::string>> advertisedActions(const AXElement& element);
  AXResult<void> performAction(const AXElement& element, std::string_view action);
  AXResult<void> setAttributeValue(const AXElement& element, std::string_view attribute, bool value);

  /// The windows' client window numbers, hundreds per round trip; 0 where
  /// not known for certain. Learns each application's scale as its windows
  /// are paired.
  std::vector<AXResult<WindowID>> windowNumbers(std::span<const AXElement> windows);
  AXResult<WindowID> windowNumber(const AXElement& window);

 private:
  /// The number of one window from its extents and name replies.
  AXResult<WindowID> pairWindow(const AXElement& window, const AtspiBus::Reply& extentsReply,
                                const AtspiBus::Reply& nameReply,
                                std::unordered_map<PID, std::vector<ClientWindow>>& clientsOf);
  /// Whether `action`, the one standing for the press, is a table cell's
  /// toggle that cannot check anything.
  bool isIdleToggle(const AXElement& element, std::string_view action);
  int32_t press(const AXElement& element);
  int32_t setAttribute(const AXElement& element, std::string_view attribute, bool value);
  int32_t raise(const AXElement& window);
  int32_t bringForward(const std::string& bus, PID pid);
  int32_t activate(std::optional<WindowID> window);

  Parts p_;
};

}  // namespace glintkey
