#pragma once

#include <string_view>

namespace glintkey {

/// What publishing the accessibility bus address did.
enum class BusAddressPublication {
  /// The root window already named a bus; it was left as it was.
  alreadyThere,
  /// The address was put on the root window.
  published,
  /// No X server, or it refused the property.
  failed,
};

/// Puts the accessibility bus address on the root window as the string
/// property AT_SPI_BUS, unless some address is there already. Toolkits read
/// it before they ask the session bus: Qt 5 only registers on the bus when
/// the property is there at its start (asked over the session bus, it
/// registers before its connection is up, fails and never tries again). The
/// bus launcher sets the property itself, except when it runs without the
/// display (started by the session bus before the X session was known to
/// it), or when an X server that resets on its last client's exit wipes
/// it. An address that is there is never replaced: it may belong to another
/// session on the same display.
BusAddressPublication publishAccessibilityBusAddress(std::string_view address,
                                                     const char* displayName = nullptr);

}  // namespace glintkey
