#include "platform/atspi/AtspiText.h"

#include <systemd/sd-bus.h>

#include <optional>
#include <string>

#include "platform/atspi/AtspiProtocol.h"
#include "platform/atspi/AtspiReplies.h"

namespace glintkey {

namespace {
constexpr const char* textInterface = "org.a11y.atspi.Text";
}  // namespace

AXResult<AXValue> readAtspiText(AtspiConnections& connections, const AXElement& element,
                                std::string_view attribute) {
  if (!isWellFormed(element)) return fail(AXError::invalidUIElement);
  if (connections.a11y() == nullptr) return fail(AXError::apiDisabled);
  const bool title = attribute == AXAttribute::title;
  AtspiBus::Call c = title ? connections.getProperty(element, atspi::accessibleInterface, "Name")
                           : connections.call(element, textInterface, "GetText");
  if (!title && c.message) sd_bus_message_append(c.message.get(), "ii", 0, -1);
  auto reply = connections.sendOne(std::move(c));
  const int32_t code = errorOf(reply, AtspiRequestKind::attribute);
  if (code != AXError::success) return fail(code);
  std::optional<std::string> text;
  if (title) {
    text = readVariantString(reply.message.get());
  } else if (const char* s = nullptr; sd_bus_message_read(reply.message.get(), "s", &s) >= 0 && s != nullptr) {
    text = s;
  }
  if (!text) return fail(AXError::failure);
  return AXValue{std::move(*text)};
}

}  // namespace glintkey
