#pragma once

#include <cstdint>

namespace glintkey {

/// How a chosen element is acted on.
enum class ClickPolicy : uint8_t {
  /// The accessibility press when the element advertises it, else a click.
  pressWhenAdvertised,
  /// Always a synthesized mouse click.
  alwaysClick,
};

}  // namespace glintkey
