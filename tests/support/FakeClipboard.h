#pragma once

#include <string>
#include <vector>

#include "app/session/Clipboard.h"

namespace glintkey {

/// A clipboard that keeps every text put on it, in order.
class FakeClipboard final : public Clipboard {
 public:
  std::vector<std::string> texts;

  void setText(const std::string& text) override { texts.push_back(text); }
};

}  // namespace glintkey
