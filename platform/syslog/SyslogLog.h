// platform/syslog/: the session log, written to the system log.
#pragma once

#include "platform/Log.h"

namespace glintkey {

/// The log through syslog(3), under the program's bundle identifier.
class SyslogLog final : public Log {
 public:
  static constexpr const char* ident = "com.orvello.Glintkey";

  /// Opens the connection once for the process; later instances share it.
  SyslogLog();

  void write(LogLevel level, std::string_view message) override;

  /// The syslog priority of `level`: LOG_NOTICE for the default level, LOG_INFO for info.
  static int priority(LogLevel level);
};

}  // namespace glintkey
