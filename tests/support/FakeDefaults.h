#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Defaults.h"

namespace glintkey {

/// In-memory defaults: values can be planted with any stored type, and every
/// write is recorded in order ("bool <key>=<value>", "integer <key>=<value>").
/// A planted `writeError` is what every write reports until it is cleared.
class FakeDefaults final : public Defaults {
 public:
  std::map<std::string, DefaultsValue, std::less<>> values;
  std::vector<std::string> writes;
  std::string writeError;

  DefaultsValue object(std::string_view key) const override {
    if (auto it = values.find(key); it != values.end()) return it->second;
    return DefaultsValue::absent();
  }
  Result<void, std::string> setBool(bool value, std::string_view key) override {
    writes.push_back("bool " + std::string(key) + "=" + (value ? "true" : "false"));
    values[std::string(key)] = DefaultsValue::boolean(value);
    return outcome();
  }
  Result<void, std::string> setInteger(int64_t value, std::string_view key) override {
    writes.push_back("integer " + std::string(key) + "=" + std::to_string(value));
    values[std::string(key)] = DefaultsValue::integer(value);
    return outcome();
  }
  Result<void, std::string> setString(std::string_view value, std::string_view key) override {
    writes.push_back("string " + std::string(key) + "=" + std::string(value));
    values[std::string(key)] = DefaultsValue::string(std::string(value));
    return outcome();
  }

 private:
  Result<void, std::string> outcome() const {
    if (writeError.empty()) return ok();
    return fail(writeError);
  }
};

}  // namespace glintkey
