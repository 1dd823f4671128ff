/*
 * Turns the two ways a bus request can fail, an error name in a reply or a negative errno from the
 * transport, into accessibility result numbers. Whatever matches no listed case ends as a general
 * failure.
 */
#include "platform/atspi/AtspiError.h"

#include <cerrno>

#include "platform/Accessibility.h"

namespace glintkey {

namespace {

constexpr std::string_view prefix = "org.freedesktop.DBus.Error.";

int32_t unsupportedFor(AtspiRequestKind kind) {
  switch (kind) {
    case AtspiRequestKind::attribute:
      return AXError::attributeUnsupported;
    case AtspiRequestKind::action:
      return AXError::actionUnsupported;
    case AtspiRequestKind::searchPredicate:
      return AXError::parameterizedAttributeUnsupported;
  }
  return AXError::failure;
}

}  // namespace

int32_t axErrorForBusError(std::string_view errorName, AtspiRequestKind kind) {
  if (!errorName.starts_with(prefix)) return AXError::failure;
  // With the prefix cut off, "org.freedesktop.DBus.Error.UnknownMethod" is compared as
  // "UnknownMethod", which for an action request gives actionUnsupported.
  const std::string_view name = errorName.substr(prefix.size());
  if (name == "NoReply" || name == "Timeout" || name == "TimedOut") return AXError::cannotComplete;
  if (name == "UnknownMethod" || name == "UnknownInterface" || name == "UnknownProperty" ||
      name == "NotSupported") {
    return unsupportedFor(kind);
  }
  if (name == "UnknownObject" || name == "ServiceUnknown" || name == "NameHasNoOwner" ||
      name == "Disconnected" || name == "NoServer") {
    return AXError::invalidUIElement;
  }
  return AXError::failure;
}

int32_t axErrorForErrno(int negativeErrno) {
  // The sign is flipped to match the positive errno constants: -ETIMEDOUT becomes ETIMEDOUT. Zero
  // or a positive argument matches no case and is a general failure.
  switch (-negativeErrno) {
    case ETIMEDOUT:
      return AXError::cannotComplete;
    case ENOTCONN:
    case ECONNRESET:
    case EPIPE:
    case ENXIO:
    case ESRCH:
      return AXError::invalidUIElement;
    default:
      return AXError::failure;
  }
}

}  // namespace glintkey
