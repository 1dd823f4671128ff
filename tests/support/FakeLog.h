#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Log.h"

namespace glintkey {

/// A log that keeps every message in order.
class FakeLog final : public Log {
 public:
  struct Entry {
    LogLevel level;
    std::string message;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;

  void write(LogLevel level, std::string_view message) override {
    entries.push_back({level, std::string(message)});
  }
};

}  // namespace glintkey
