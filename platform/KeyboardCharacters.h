#pragma once

#include <cstdint>
#include <optional>

namespace glintkey {

/// What the user's keyboard layout types. Abstract so that key naming and
/// routing can be tested with a made-up layout.
class KeyboardCharacters {
 public:
  virtual ~KeyboardCharacters() = default;

  /// The character the key with virtual key code `keyCode` types with no
  /// modifier held, on the current layout, or on the first layout that types
  /// ASCII letters when the current one does not. None for keys that type
  /// nothing (modifiers, dead keys, unknown codes).
  virtual std::optional<char32_t> character(uint16_t keyCode) = 0;
};

}  // namespace glintkey
