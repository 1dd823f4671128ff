/*
 * Forwards the accessibility calls of one lane to the units that carry them out, and does itself
 * only the small work around them: the trust switch on the session bus, the timeouts and the start
 * of a scan. Reads go to `reader`, presses, window raising and window numbers to `acting`, toolkit
 * and process questions to `contact`. The units share one set of connections and one table of
 * application records, so what one learns of an application serves the others. A scan begins with
 * `startScanOf`, which puts a deadline on what it fetches ahead. Only the system-wide timeout is
 * shared between instances.
 */
#include "platform/atspi/AtspiAccessibility.h"

#include <systemd/sd-bus.h>

#include <array>
#include <utility>

#include "platform/atspi/AtspiActing.h"
#include "platform/atspi/AtspiApplication.h"
#include "platform/atspi/AtspiAttributeReader.h"
#include "platform/atspi/AtspiBus.h"
#include "platform/atspi/AtspiConnections.h"
#include "platform/atspi/AtspiContact.h"
#include "platform/atspi/AtspiGeometry.h"
#include "platform/atspi/AtspiProtocol.h"
#include "platform/atspi/AtspiScanCache.h"
#include "platform/atspi/AtspiText.h"
#include "platform/atspi/AtspiVisibleRows.h"

namespace glintkey {

namespace {

/// The trust switch lives on the session bus; its calls are local and quick.
constexpr uint64_t sessionTimeoutMicroseconds = 500'000;

}  // namespace

/// One lane's units, each over the same connections and application records.
struct AtspiAccessibility::Impl {
  Impl(AXWindowSystem system, bool applicationSockets)
      : windowSystem(std::move(system)), connections(applications, applicationSockets) {}

  // The order of these members matters: they are built from top to bottom and each takes ones
  // above it, so moving a unit above what it takes would hand it an object not yet built. They are
  // destroyed in reverse, users before what they use.
  AXWindowSystem windowSystem;
  // One record per application, keyed by its bus name. It carries facts between units and calls,
  // such as the timeout set here and, from `acting`, the window scale and the window last raised.
  AtspiApplications applications;
  AtspiConnections connections;
  AtspiContact contact{connections, applications};
  AtspiGeometry geometry{connections, applications, windowSystem};
  AtspiScanCache scanCache{connections, applications};
  AtspiVisibleRows visibleRows{connections, applications, scanCache};
  AtspiAttributeReader reader{
      {connections, applications, contact, scanCache, geometry, visibleRows, windowSystem}};
  // Gets neither `scanCache` nor `visibleRows`: actions and window numbers are asked of the
  // application through `connections`.
  AtspiActing acting{{connections, applications, contact, geometry, windowSystem}};
};

AtspiAccessibility::AtspiAccessibility(AXWindowSystem windowSystem, bool applicationSockets)
    : impl_(std::make_unique<Impl>(std::move(windowSystem), applicationSockets)) {}

AtspiAccessibility::~AtspiAccessibility() = default;

float AtspiAccessibility::systemWideMessagingTimeout() {
  return AtspiConnections::systemWideTimeout().load();
}

// True takes two things: the desktop's switch is on, and this lane can reach the accessibility
// bus. A failure at any step on the way counts as not trusted.
bool AtspiAccessibility::isProcessTrusted() {
  auto* session = impl_->connections.sessionBus();
  if (!session) return false;
  AtspiBus::Call c{session->newCall("org.a11y.Bus", "/org/a11y/bus", atspi::propertiesInterface, "Get"),
                   sessionTimeoutMicroseconds};
  if (c.message) sd_bus_message_append(c.message.get(), "ss", "org.a11y.Status", "IsEnabled");
  auto reply = session->call(std::move(c));
  if (!reply.ok()) return false;
  int enabled = 0;
  // The property comes wrapped in a variant, which has to be entered before its boolean can be
  // read. sd-bus writes a boolean as an `int`, so `enabled` must not become a `bool`.
  if (sd_bus_message_enter_container(reply.message.get(), SD_BUS_TYPE_VARIANT, "b") < 0) return false;
  if (sd_bus_message_read(reply.message.get(), "b", &enabled) < 0) return false;
  return enabled != 0 && impl_->connections.a11y() != nullptr;
}

// Failure is not reported here; `isProcessTrusted` tells whether the switch is on afterwards.
void AtspiAccessibility::requestTrust() {
  auto* session = impl_->connections.sessionBus();
  if (!session) return;
  AtspiBus::Call c{session->newCall("org.a11y.Bus", "/org/a11y/bus", atspi::propertiesInterface, "Set"),
                   sessionTimeoutMicroseconds};
  // For the variant `v`, sd-bus takes the type of the content first and then the content, here "b"
  // and 1.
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
  // Zero and negative values are ignored and leave the earlier timeout in force.
  if (seconds > 0) AtspiConnections::systemWideTimeout().store(seconds);
}

// A positive value gives the application its own timeout; zero or less takes it away, so that the
// system-wide one applies again. Setting 2.5 and then 0 therefore ends where it began.
void AtspiAccessibility::setMessagingTimeout(const AXElement& application, float seconds) {
  if (application.bus.empty()) return;
  if (seconds > 0) {
    impl_->applications.at(application.bus).timeout = seconds;
  } else if (AtspiApplication* record = impl_->applications.find(application.bus)) {
    record->timeout.reset();
  }
}

AXElement AtspiAccessibility::applicationElement(PID pid) { return impl_->contact.applicationElement(pid); }

std::vector<std::string> AtspiAccessibility::copyWordsOfEach(std::span<const AXWordsRead> reads) {
  return readAtspiWordsOfEach(impl_->connections, reads);
}

AXResult<AXValue> AtspiAccessibility::copyAttributeValue(const AXElement& element,
                                                         std::string_view attribute) {
  if (attribute == AXAttribute::title || attribute == AXAttribute::value) return readAtspiText(impl_->connections, element, attribute);
  const std::array<std::string_view, 1> names = {attribute};
  auto values = impl_->reader.read(element, names);
  if (!values) return fail(values.error());
  // One name was asked, so one value is expected. An attribute's own error arrives inside that
  // value while the read as a whole succeeds; it is turned into a failure of this call.
  const AXValue& value = values->front();
  if (const auto* error = value.error()) return fail(error->code);
  return value;
}

AXResult<std::vector<AXValue>> AtspiAccessibility::copyMultipleAttributeValues(
    const AXElement& element, std::span<const std::string_view> attributes) {
  return impl_->reader.read(element, attributes);
}

std::vector<AXResult<std::vector<AXValue>>> AtspiAccessibility::copyAttributeValuesOfEach(
    std::span<const AXAttributeRead> reads) {
  return impl_->reader.readEach(reads);
}

std::optional<std::vector<AXValue>> AtspiAccessibility::knownAttributeValues(
    const AXElement& element, std::span<const std::string_view> attributes) {
  return impl_->reader.known(element, attributes);
}

AXResult<AXValue> AtspiAccessibility::copyParameterizedAttributeValue(const AXElement& element,
                                                                      std::string_view attribute,
                                                                      const AXSearchPredicate& parameter) {
  return impl_->reader.search(element, attribute, parameter);
}

// Where one of the element's actions does what a click does, the press is put in front of its own
// names: two names then give three entries, each own name one place after its `DoAction` index.
AXResult<std::vector<std::string>> AtspiAccessibility::copyActionNames(const AXElement& element) {
  return impl_->acting.advertisedActions(element);
}

// Only raise and press are known. A press reports `actionUnsupported` when no action does what a
// click does, which tells the caller to click instead.
AXResult<void> AtspiAccessibility::performAction(const AXElement& element, std::string_view action) {
  return impl_->acting.performAction(element, action);
}

// For the attributes it knows, only true has an effect; false reports success and changes nothing.
AXResult<void> AtspiAccessibility::setAttributeValue(const AXElement& element, std::string_view attribute,
                                                     bool value) {
  return impl_->acting.setAttributeValue(element, attribute, value);
}

// A window that answers but matches no client window gives the number 0, not an error, so callers
// must check for both.
AXResult<WindowID> AtspiAccessibility::windowNumber(const AXElement& window) {
  return impl_->acting.windowNumber(window);
}

WebContentPending AtspiAccessibility::pendingWebContent(const AXElement& application) {
  return impl_->contact.pendingWebContent(application);
}

std::vector<AXResult<WindowID>> AtspiAccessibility::windowNumbers(std::span<const AXElement> windows) {
  return impl_->acting.windowNumbers(windows);
}

void AtspiAccessibility::setCallDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  impl_->scanCache.setDeadline(deadline);
}

void AtspiAccessibility::startScanOf(const AXElement& application,
                                     std::chrono::steady_clock::time_point deadline) {
  auto& scanCache = impl_->scanCache;
  scanCache.startAhead(deadline);
  // Leaves before the deadline is set below, since `fetchAhead`, which clears it, would not be
  // reached.
  if (!isWellFormed(application) || !impl_->connections.a11y()) return;
  // The toolkit tells whether its object cache is worth fetching; asked
  // under the scan's deadline too, which `fetchAhead` clears.
  impl_->connections.deadline = deadline;
  impl_->contact.learnToolkits({application.bus});
  scanCache.fetchAhead(deadline, application.bus);
}

void AtspiAccessibility::useObjectCaches(bool use) { impl_->scanCache.enable(use); }

std::size_t AtspiAccessibility::objectCacheReads() const { return impl_->scanCache.servedTotal(); }

std::size_t AtspiAccessibility::objectCacheFetches() const { return impl_->scanCache.fetchedTotal(); }

void AtspiAccessibility::prepareApplication(const AXElement& application) {
  if (application.isNull()) {
    // A null element names no application, so only the connection to the bus is opened ahead of
    // its first use.
    impl_->connections.a11y();
    return;
  }
  impl_->contact.prepare(application.bus);
}

void AtspiAccessibility::forgetApplication(const AXElement& application) {
  impl_->applications.forget(application.bus);
}

AtspiAccessibility::Contact AtspiAccessibility::contactWith(const AXElement& application) {
  Contact contact;
  AtspiApplication* record = impl_->applications.find(application.bus);
  if (!record || !record->socket) return contact;
  contact.addressRequests = record->socket->asks;
  auto& connections = impl_->connections;
  // `connectionFor` gives the bus connection itself when no socket serves the application, so a
  // different one means that the socket is in use.
  contact.socketRunning =
      connections.bus() && connections.connectionFor(application.bus) != connections.bus();
  return contact;
}

std::optional<PID> AtspiAccessibility::processOf(const AXElement& element) {
  return impl_->connections.processOf(element.bus);
}

std::string AtspiAccessibility::connectionError() {
  // The connection is made on first use, so it is tried here first; otherwise the error could be
  // empty merely because nothing had connected yet.
  impl_->connections.a11y();
  return impl_->connections.connectError();
}

}  // namespace glintkey
