#pragma once

#include <string_view>

namespace glintkey {

/// Tells the user something briefly near the top of the screen. Abstract so
/// the hint controller can be checked without windows.
class Notice {
 public:
  virtual ~Notice() = default;

  /// Shows `message` (UTF-8), replacing any message still showing, and hides
  /// it by itself a little later. Main thread only.
  virtual void show(std::string_view message) = 0;
};

}  // namespace glintkey
