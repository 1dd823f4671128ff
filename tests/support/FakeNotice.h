#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/overlay/Notice.h"

namespace glintkey {

/// A notice that shows nothing and records every message, in order.
class FakeNotice final : public Notice {
 public:
  std::vector<std::string> messages;

  void show(std::string_view message) override { messages.emplace_back(message); }
};

}  // namespace glintkey
