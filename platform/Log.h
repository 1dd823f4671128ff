#pragma once

#include <cstdint>
#include <string_view>

namespace glintkey {

/// How important a log message is.
enum class LogLevel : uint8_t {
  /// Something the user may need to know about afterwards (alerts).
  defaultLevel,
  /// Routine detail (scans, actions).
  info,
};

/// The system log of the session. Abstract so that the hint controller's
/// messages can be checked in tests. Messages are written as given; they are
/// never used as a format string.
class Log {
 public:
  virtual ~Log() = default;
  virtual void write(LogLevel level, std::string_view message) = 0;
};

}  // namespace glintkey
