#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Alphabet.h"
#include "core/LabelLetters.h"
#include "platform/KeyboardCharacters.h"

namespace glintkey {

/// Translates virtual key codes into what the user's keyboard layout shows on
/// them: characters for the key routing, names for showing chords. Keeps no
/// cache; every call asks the layout again. Main thread only.
class KeyboardLayout {
 public:
  explicit KeyboardLayout(KeyboardCharacters& characters) : characters_(characters) {}

  /// What the key types with no modifier held on the current ASCII-capable
  /// layout, or none.
  std::optional<char32_t> character(uint16_t keyCode) const { return characters_.character(keyCode); }

  /// The key's fixed name (Space, arrows, F1 to F20, ...) when it has one;
  /// else the upper-cased character it types, when that is visible; else
  /// "key " and the code.
  std::string name(uint16_t keyCode) const;
  /// The key `name` names in the current layout (as `name` gives it, in any
  /// case), looked for among the codes a trigger may use; none when no key
  /// has that name.
  std::optional<uint16_t> keyCodeNamed(std::string_view name) const;

  /// The label letters that the keys under the standard letters of a US
  /// layout type on this one (`LabelLetters::followingLayout`).
  Alphabet defaultLetters() const;
  /// `text` as label letters when this layout types them all, or why not.
  Result<Alphabet, LettersError> validatedLetters(std::string_view text) const;
  /// The letters labels use: `chosen` while this layout types every one of
  /// them, else `defaultLetters()`.
  Alphabet lettersFor(const std::optional<Alphabet>& chosen) const;

 private:
  LayoutCharacters lookup() const;

  KeyboardCharacters& characters_;
};

}  // namespace glintkey
