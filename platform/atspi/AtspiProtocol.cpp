/*
 * Turns bus replies and timeouts into the plain numbers callers work with, and sorts failures by
 * how much of a read they end.
 */
#include "platform/atspi/AtspiProtocol.h"

#include <systemd/sd-bus.h>

#include <cmath>

namespace glintkey {

// The first match wins, so a passed deadline is reported even when an errno is also set.
int32_t errorOf(const AtspiBus::Reply& reply, AtspiRequestKind kind) {
  if (reply.deadlinePassed) return AXError::deadlinePassed;
  if (reply.errnoValue != 0) return axErrorForErrno(reply.errnoValue);
  if (!reply.errorName.empty()) return axErrorForBusError(reply.errorName, kind);
  if (!reply.message) return AXError::failure;
  return AXError::success;
}

bool isWellFormed(const AXElement& element) {
  return !element.isNull() && sd_bus_service_name_is_valid(element.bus.c_str()) > 0 &&
         sd_bus_object_path_is_valid(element.path.c_str()) > 0;
}

bool failsWholeCall(int32_t code) {
  return code == AXError::cannotComplete || code == AXError::invalidUIElement ||
         code == AXError::apiDisabled || code == AXError::deadlinePassed;
}

bool failsDependentCall(int32_t code) {
  return code == AXError::cannotComplete || code == AXError::deadlinePassed;
}

uint64_t microseconds(float seconds) {
  // Written as a negation so that NaN lands here too, with zero and negatives; 0.25 goes on to
  // give 250000.
  if (!(seconds > 0)) return 1;
  return static_cast<uint64_t>(std::llround(double{seconds} * 1'000'000.0));
}

}  // namespace glintkey
