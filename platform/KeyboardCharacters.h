#pragma once

#include <cstdint>
#include <optional>
#include <vector>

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

  /// `character` of every key code from 0 to `count` - 1, read from one
  /// look at the layout: what choosing label letters needs, on the chord's
  /// path. This default asks key by key.
  virtual std::vector<std::optional<char32_t>> characters(uint16_t count) {
    std::vector<std::optional<char32_t>> all;
    all.reserve(count);
    for (uint16_t code = 0; code < count; ++code) all.push_back(character(code));
    return all;
  }
};

}  // namespace glintkey
