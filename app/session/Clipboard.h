#pragma once

#include <string>

namespace glintkey {

/// The desktop's clipboard, where a copy puts an element's text. Abstract so
/// the controller can be checked without a display. Main thread only.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  /// Puts `text` (UTF-8) on the clipboard, owned by this process until
  /// something else is copied.
  virtual void setText(const std::string& text) = 0;
};

}  // namespace glintkey
