#include "platform/syslog/SyslogLog.h"

#include <syslog.h>

#include <mutex>

namespace glintkey {

SyslogLog::SyslogLog() {
  static std::once_flag opened;
  // openlog keeps the ident pointer; `ident` is a string literal, so it lives
  // as long as the process.
  std::call_once(opened, [] { ::openlog(ident, LOG_PID, LOG_USER); });
}

int SyslogLog::priority(LogLevel level) { return level == LogLevel::info ? LOG_INFO : LOG_NOTICE; }

void SyslogLog::write(LogLevel level, std::string_view message) {
  ::syslog(priority(level), "%.*s", static_cast<int>(message.size()), message.data());
}

}  // namespace glintkey
