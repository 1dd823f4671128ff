// platform/atspi/: the names the accessibility bus protocol uses, and how a reply's outcome reads as a
// result number.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiBus.h"
#include "platform/atspi/AtspiError.h"

namespace glintkey {

namespace atspi {
inline constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* registryName = "org.a11y.atspi.Registry";
inline constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* componentInterface = "org.a11y.atspi.Component";
inline constexpr const char* actionInterface = "org.a11y.atspi.Action";
inline constexpr const char* collectionInterface = "org.a11y.atspi.Collection";
inline constexpr const char* applicationInterface = "org.a11y.atspi.Application";
inline constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* cachePath = "/org/a11y/atspi/cache";
inline constexpr const char* cacheInterface = "org.a11y.atspi.Cache";
inline constexpr uint32_t screenCoordinates = 0;
/// Collection match types and sort order of the bus protocol.
inline constexpr int32_t matchAll = 1;
inline constexpr int32_t matchAny = 2;
inline constexpr uint32_t sortCanonical = 1;
/// Role numbers fit in this many 32-bit words of a role set.
inline constexpr std::size_t roleSetWords = 5;
/// How often something that failed for lack of time (the bus, an
/// application's socket or toolkit) is tried again, at most.
inline constexpr std::chrono::seconds reconnectInterval{1};
}  // namespace atspi

/// The result number of a reply: success, the bus error's or the transport
/// failure's number, or `deadlinePassed`.
int32_t errorOf(const AtspiBus::Reply& reply, AtspiRequestKind kind);

/// A handle that cannot name an object (empty, or names another process
/// made up) is an element that is not there.
bool isWellFormed(const AXElement& element);

/// Failures that concern the element or its application as a whole rather
/// than one of its attributes.
bool failsWholeCall(int32_t code);

/// Failures of a call on another element that still fail the read: the
/// application stopped answering, or the read ran out of time.
bool failsDependentCall(int32_t code);

/// A reply timeout in bus microseconds; never 0 (which would mean the bus's
/// own default).
uint64_t microseconds(float seconds);

}  // namespace glintkey
