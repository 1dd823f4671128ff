// platform/atspi/: the accessibility interface over the assistive-technology bus (AT-SPI), spoken with sd-
// bus.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/Accessibility.h"

namespace glintkey {

/// The accessibility calls over the assistive-technology bus (AT-SPI over
/// D-Bus), spoken directly with sd-bus.
///
/// One instance is one lane's context: it owns its own connection to the
/// accessibility bus (made on first use) and its caches, and must only be
/// used by one thread at a time. Requests that answer one call are sent
/// together and awaited together: the facts of an element (role, states,
/// extents and, for menus, the parent) cost one round trip. An application
/// that offers its own socket gets one more connection on this lane, which
/// skips the bus daemon; when that socket fails, the bus serves it again.
class AtspiAccessibility final : public Accessibility {
 public:
  /// With `applicationSockets`, applications that offer their own socket
  /// are spoken to over it instead of through the bus daemon; without, every
  /// call goes through the bus (a reference for comparisons).
  explicit AtspiAccessibility(AXWindowSystem windowSystem = {}, bool applicationSockets = true);
  ~AtspiAccessibility() override;
  AtspiAccessibility(const AtspiAccessibility&) = delete;
  AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

  /// The reply timeout every lane uses unless an application has its own,
  /// in seconds. Process-wide; meant to be set once at launch.
  static float systemWideMessagingTimeout();

  bool isProcessTrusted() override;
  void requestTrust() override;
  void setSystemWideMessagingTimeout(float seconds) override;
  void setMessagingTimeout(const AXElement& application, float seconds) override;
  AXElement applicationElement(PID pid) override;
  AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override;
  std::vector<std::string> copyWordsOfEach(std::span<const AXWordsRead> reads) override;
  AXResult<std::vector<AXValue>> copyMultipleAttributeValues(
      const AXElement& element, std::span<const std::string_view> attributes) override;
  /// Sends the requests of all elements together: one round trip.
  std::vector<AXResult<std::vector<AXValue>>> copyAttributeValuesOfEach(
      std::span<const AXAttributeRead> reads) override;
  /// The enabled and hidden states of an element held by the object cache
  /// fetched for the running scan.
  std::optional<std::vector<AXValue>> knownAttributeValues(
      const AXElement& element, std::span<const std::string_view> attributes) override;
  AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element, std::string_view attribute,
                                                    const AXSearchPredicate& parameter) override;
  AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) override;
  AXResult<void> performAction(const AXElement& element, std::string_view action) override;
  AXResult<void> setAttributeValue(const AXElement& element, std::string_view attribute, bool value) override;
  AXResult<WindowID> windowNumber(const AXElement& window) override;
  /// `content` for a toolkit that builds its web content only when asked
  /// (Chromium), for a while after this process first asked it; `frames` for
  /// one that frames its page only once asked for a frame (Firefox), for a
  /// while after the first frame request.
  WebContentPending pendingWebContent(const AXElement& application) override;
  /// The windows' extents and names, hundreds per round trip.
  std::vector<AXResult<WindowID>> windowNumbers(std::span<const AXElement> windows) override;
  void setCallDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;
  /// Fetches the application's object cache, where its toolkit keeps one
  /// worth fetching.
  void startScanOf(const AXElement& application, std::chrono::steady_clock::time_point deadline) override;
  /// Asks the application's process, toolkit and socket address, sets the
  /// socket up and sends the wake-up read, within about a second. A socket
  /// whose address or set-up ran out of time is tried again later (a few
  /// times at most).
  void prepareApplication(const AXElement& application) override;
  void forgetApplication(const AXElement& application) override;

  /// How this context reaches an application: whether its own socket
  /// serves it, and how many times its address was asked.
  struct Contact {
    bool socketRunning = false;
    int addressRequests = 0;
  };
  Contact contactWith(const AXElement& application);

  /// The process behind an element's bus connection; absent when the bus
  /// does not know it.
  std::optional<PID> processOf(const AXElement& element);
  /// Tells toolkits that look for the bus on the display where it is
  /// (`AXWindowSystem::publishBusAddress`). Asking for access does it; a
  /// program that finds access already on does it once at launch.
  void publishBusAddress();
  /// Whether a scan reads roles, states and children from the object cache
  /// of applications whose toolkit keeps one that pays, and the role and
  /// extents of a table's row cells from the visible-rows read that found
  /// them (on by default); off, every element is asked one call per fact (a
  /// reference for comparisons).
  void useObjectCaches(bool use);
  /// The element reads served so far from what a scan fetched before them.
  std::size_t objectCacheReads() const;
  /// The applications' object caches fetched so far.
  std::size_t objectCacheFetches() const;
  /// Why the accessibility bus could not be reached; empty when it was.
  std::string connectionError();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace glintkey
