#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/Alphabet.h"
#include "core/Result.h"

namespace glintkey {

/// Why a text cannot be the label letters.
enum class LettersError : uint8_t {
  /// Escape, Backspace, Tab or Return: labels use those keys.
  reservedKey,
  /// Something other than the letters a to z.
  notALetter,
  repeatedLetter,
  /// Fewer than two letters.
  tooFew,
  /// A letter no key of the keyboard layout types.
  notTypeable,
};

/// The text shown when chosen letters are refused.
std::string_view lettersErrorMessage(LettersError error);

/// What one key of the keyboard layout types with no modifier held, by
/// virtual key code; none for a key that types nothing.
using LayoutCharacters = std::function<std::optional<char32_t>(uint16_t keyCode)>;

namespace LabelLetters {

/// The virtual key code of the key that carries `letter` on a US layout;
/// none for anything but a to z.
std::optional<uint16_t> usKeyCode(char letter);

/// Whether some key of `layout` types `letter` (a to z) with no modifier
/// held, as the key capture reads typed keys. Upper-case characters count
/// as their lower-case letter.
bool isTypeable(char letter, const LayoutCharacters& layout);

/// The label letters of `text`, or why they cannot be: upper-case letters
/// are taken as lower-case; checked in this order: a reserved key, a
/// character that is not a letter, a repeated letter, fewer than two, a
/// letter `layout` does not type.
Result<Alphabet, LettersError> validated(std::string_view text, const LayoutCharacters& layout);

/// The letters the same fingers type on `layout` as the standard letters on
/// a US layout: each standard letter's US key gives the letter `layout`
/// types on it; a key that types no letter a to z keeps the standard letter
/// when `layout` types it elsewhere and no other key gave it already. The
/// standard letters themselves when fewer than two come out.
Alphabet followingLayout(const LayoutCharacters& layout);

}  // namespace LabelLetters

}  // namespace glintkey
