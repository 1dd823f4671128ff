#pragma once

#include <cstdint>
#include <string_view>

namespace glintkey {

/// What a failed request asked for; the same bus error means a different
/// result number for an attribute, an action or a search.
enum class AtspiRequestKind : uint8_t { attribute, action, searchPredicate };

/// The accessibility result number for a bus error name, for example
/// "org.freedesktop.DBus.Error.NoReply" → cannot complete. An empty name (a
/// reply that could not be read as expected) is a general failure.
int32_t axErrorForBusError(std::string_view errorName, AtspiRequestKind kind);

/// The result number for a transport failure reported as a negative errno
/// (the connection dropped, the call timed out before it was sent).
int32_t axErrorForErrno(int negativeErrno);

}  // namespace glintkey
