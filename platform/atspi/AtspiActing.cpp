#include "platform/atspi/AtspiActing.h"

#include <systemd/sd-bus.h>

#include <algorithm>

#include "platform/atspi/AtspiActions.h"
#include "platform/atspi/AtspiFrontmost.h"
#include "platform/atspi/AtspiProtocol.h"
#include "platform/atspi/AtspiReplies.h"
#include "platform/atspi/AtspiRole.h"
#include "platform/atspi/AtspiWindowPairing.h"

namespace glintkey {

using namespace atspi;

namespace {

std::optional<int32_t> readVariantInt(sd_bus_message* m) {
  int32_t value = 0;
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "i") < 0) return std::nullopt;
  if (sd_bus_message_read(m, "i", &value) < 0) return std::nullopt;
  return value;
}

}  // namespace

AXResult<std::vector<std::string>> AtspiActing::actionNames(const AXElement& element) {
  if (!isWellFormed(element)) return fail(AXError::invalidUIElement);
  if (!p_.connections.a11y()) return fail(AXError::apiDisabled);
  auto& c = p_.connections;
  // The names come one by one from GetName: the names GetActions lists are
  // empty in Chromium and LibreOffice, key bindings in Firefox and
  // translated in GTK.
  auto count = c.sendOne(c.getProperty(element, actionInterface, "NActions"));
  const int32_t countCode = errorOf(count, AtspiRequestKind::action);
  // An element without actions answers with a plain failure in GTK ("Get
  // failed"), so only a failure of the element itself is passed on.
  if (countCode != AXError::success)
    return fail(failsWholeCall(countCode) ? countCode : AXError::actionUnsupported);
  const auto n = readVariantInt(count.message.get());
  if (!n) return fail(AXError::failure);
  std::vector<AtspiBus::Call> calls;
  for (int32_t i = 0; i < std::min(*n, kMaxActionNames); ++i) {
    auto name = c.call(element, actionInterface, "GetName");
    if (name.message) sd_bus_message_append(name.message.get(), "i", i);
    calls.push_back(std::move(name));
  }
  auto replies = c.send(std::move(calls));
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

AXResult<std::vector<std::string>> AtspiActing::advertisedActions(const AXElement& element) {
  auto names = actionNames(element);
  if (!names) return names;
  // The press is advertised, first, only where an action does what a click
  // does (see `performAction`); the toolkit's own names follow.
  std::vector<std::string> out;
  if (clickActionIndex(*names)) out.emplace_back(AXAction::press);
  out.insert(out.end(), names->begin(), names->end());
  return out;
}

AXResult<void> AtspiActing::performAction(const AXElement& element, std::string_view action) {
  if (action == AXAction::raise) return axResultOf(raise(element));
  if (action != AXAction::press) return fail(AXError::actionUnsupported);
  return axResultOf(press(element));
}

// Qt gives every cell of its item views a "Toggle" action, which does
// nothing unless the cell can be checked and reports success all the same:
// a row is selected by a click, so such a cell is clicked instead.
bool AtspiActing::isIdleToggle(const AXElement& element, std::string_view action) {
  if (action.size() != 6 || (action[0] != 't' && action[0] != 'T') || action.substr(1) != "oggle")
    return false;
  std::vector<AtspiBus::Call> calls;
  calls.push_back(p_.connections.call(element, accessibleInterface, "GetRole"));
  calls.push_back(p_.connections.call(element, accessibleInterface, "GetState"));
  auto replies = p_.connections.send(std::move(calls));
  if (replies.size() != 2 || !replies[0].ok() || !replies[1].ok()) return false;
  const auto role = readUint(replies[0].message.get());
  const auto states = readStates(replies[1].message.get());
  return role == AtspiRole::tableCell && states && !states->has(AtspiState::checkable);
}

int32_t AtspiActing::press(const AXElement& element) {
  auto names = actionNames(element);
  if (!names) return names.error();
  // Only an action that does what a click does stands for the press; an
  // element without one is clicked instead.
  const auto index = clickActionIndex(*names);
  if (!index) return AXError::actionUnsupported;
  if (isIdleToggle(element, (*names)[static_cast<std::size_t>(*index)])) return AXError::actionUnsupported;
  auto c = p_.connections.call(element, actionInterface, "DoAction");
  if (c.message) sd_bus_message_append(c.message.get(), "i", *index);
  auto reply = p_.connections.sendOne(std::move(c));
  const int32_t code = errorOf(reply, AtspiRequestKind::action);
  if (code != AXError::success) return code;
  int done = 0;
  if (sd_bus_message_read(reply.message.get(), "b", &done) < 0) return AXError::failure;
  // A refused action is not a press: the caller falls back to a click.
  return done ? AXError::success : AXError::failure;
}

AXResult<void> AtspiActing::setAttributeValue(const AXElement& element, std::string_view attribute,
                                              bool value) {
  return axResultOf(setAttribute(element, attribute, value));
}

int32_t AtspiActing::setAttribute(const AXElement& element, std::string_view attribute, bool value) {
  if (!isWellFormed(element)) return AXError::invalidUIElement;
  if (!p_.connections.a11y()) return AXError::apiDisabled;
  if (attribute == AXAttribute::enhancedUserInterface || attribute == AXAttribute::manualAccessibility) {
    if (!value) return AXError::success;
    // Asking for an object's attributes is what makes a lazy toolkit
    // publish its tree.
    auto reply = p_.connections.sendOne(p_.connections.call(element, accessibleInterface, "GetAttributes"));
    return errorOf(reply, AtspiRequestKind::attribute);
  }
  if (attribute == AXAttribute::main) {
    if (!value) return AXError::success;
    return raise(element);
  }
  if (attribute == AXAttribute::frontmost) {
    if (!value) return AXError::success;
    const auto pid = p_.connections.processOf(element.bus);
    if (!pid) return AXError::invalidUIElement;
    return bringForward(element.bus, *pid);
  }
  return AXError::attributeUnsupported;
}

AXResult<WindowID> AtspiActing::windowNumber(const AXElement& window) {
  return std::move(windowNumbers(std::span<const AXElement>(&window, 1)).front());
}

std::vector<AXResult<WindowID>> AtspiActing::windowNumbers(std::span<const AXElement> elements) {
  std::vector<AXResult<WindowID>> numbers(elements.size(), fail(AXError::invalidUIElement));
  auto& c = p_.connections;
  if (!c.a11y()) {
    std::fill(numbers.begin(), numbers.end(), fail(AXError::apiDisabled));
    return numbers;
  }
  // The extents and names of many windows per round trip, and each
  // process's client windows asked once.
  std::unordered_map<PID, std::vector<ClientWindow>> clientsOf;
  for (std::size_t start = 0; start < elements.size(); start += windowsPerRoundTrip) {
    if (AtspiBus::Clock::now() >= c.until()) {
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
      calls.push_back(c.extentsCall(elements[i]));
      calls.push_back(c.getProperty(elements[i], accessibleInterface, "Name"));
    }
    auto replies = c.send(std::move(calls));
    // Applications that did not answer these calls in time are not asked
    // their toolkit now: they would only let it time out too.
    std::vector<std::string> buses;
    for (std::size_t k = 0; k < asked.size(); ++k) {
      if (errorOf(replies[2 * k], AtspiRequestKind::attribute) == AXError::success)
        buses.push_back(elements[asked[k]].bus);
    }
    p_.contact.learnToolkits(buses);
    for (std::size_t k = 0; k < asked.size(); ++k)
      numbers[asked[k]] = pairWindow(elements[asked[k]], replies[2 * k], replies[2 * k + 1], clientsOf);
  }
  return numbers;
}

AXResult<WindowID> AtspiActing::pairWindow(const AXElement& window, const AtspiBus::Reply& extentsReply,
                                           const AtspiBus::Reply& nameReply,
                                           std::unordered_map<PID, std::vector<ClientWindow>>& clientsOf) {
  const int32_t extentsCode = errorOf(extentsReply, AtspiRequestKind::attribute);
  if (extentsCode != AXError::success) return fail(extentsCode);
  const auto extents = readExtents(extentsReply.message.get());
  std::string name;
  if (nameReply.ok()) name = readVariantString(nameReply.message.get()).value_or("");
  if (p_.geometry.extentsRelative(window.bus)) {
    // Paired anew on every call, which follows a window that moved.
    const auto paired = p_.geometry.pairContentWindow(window, extents, name);
    return paired ? paired->id : WindowID(0);
  }
  const auto pid = p_.connections.processOf(window.bus);
  if (!pid || !extents || !p_.windowSystem.clientWindows) return WindowID(0);
  auto clients = clientsOf.find(*pid);
  if (clients == clientsOf.end())
    clients = clientsOf.emplace(*pid, p_.windowSystem.clientWindows(*pid)).first;
  const WindowPairing pairing =
      pairAccessibleWindowAtAnyScale(*pid, frameOf(*extents), name, clients->second);
  // Windows are paired before anything inside them is read, so the scale
  // learned here holds for the reads that follow.
  if (pairing.window.raw() != 0) p_.applications.at(window.bus).scale = pairing.scale;
  return pairing.window;
}

int32_t AtspiActing::raise(const AXElement& window) {
  auto number = windowNumber(window);
  // Remembered even when unknown, so that a later frontmost request does
  // not bring back a window raised for an earlier action.
  if (p_.connections.processOf(window.bus)) {
    p_.applications.at(window.bus)
        .raisedWindow.emplace(number && number->raw() != 0 ? std::optional<WindowID>(*number) : std::nullopt);
  }
  if (!number) return number.error();
  return activate(*number);
}

int32_t AtspiActing::bringForward(const std::string& bus, PID pid) {
  const auto clients =
      p_.windowSystem.clientWindows ? p_.windowSystem.clientWindows(pid) : std::vector<ClientWindow>{};
  const AtspiApplication* application = p_.applications.find(bus);
  const auto raised = application && application->raisedWindow ? *application->raisedWindow : std::nullopt;
  const bool frontmost = p_.windowSystem.activePID && p_.windowSystem.activePID() == pid;
  const auto window = windowToActivateForFrontmost(pid, clients, raised, frontmost);
  if (!window) return frontmost ? AXError::success : AXError::failure;
  return activate(*window);
}

int32_t AtspiActing::activate(std::optional<WindowID> window) {
  if (!window || window->raw() == 0 || !p_.windowSystem.activate) return AXError::failure;
  return p_.windowSystem.activate(*window) ? AXError::success : AXError::failure;
}

}  // namespace glintkey
