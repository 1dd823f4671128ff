#include "app/keys/KeyboardLayout.h"

#include <locale.h>
#include <wctype.h>

#include "core/Utf8.h"
#include "core/VirtualKey.h"

namespace glintkey {
namespace {

bool isWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

/// Upper case through the C library's Unicode tables, whatever locale the
/// process runs in; ASCII only when those tables are missing.
char32_t upperCased(char32_t c) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (unicode != static_cast<locale_t>(nullptr))
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicode));
  return (c >= U'a' && c <= U'z') ? c - U'a' + U'A' : c;
}

}  // namespace

std::string KeyboardLayout::name(uint16_t keyCode) const {
  if (const auto fixed = VirtualKey::name(keyCode)) return std::string(*fixed);
  if (const auto c = character(keyCode); c && !isWhitespace(*c) && !isControl(*c)) {
    // A value that is no Unicode scalar has no name of its own.
    if (std::string text; appendUtf8(text, upperCased(*c))) return text;
  }
  return "key " + std::to_string(keyCode);
}

LayoutCharacters KeyboardLayout::lookup() const {
  KeyboardCharacters* characters = &characters_;
  return [characters](uint16_t keyCode) { return characters->character(keyCode); };
}

Alphabet KeyboardLayout::defaultLetters() const { return LabelLetters::followingLayout(lookup()); }

Result<Alphabet, LettersError> KeyboardLayout::validatedLetters(std::string_view text) const {
  return LabelLetters::validated(text, lookup());
}

Alphabet KeyboardLayout::lettersFor(const std::optional<Alphabet>& chosen) const {
  if (chosen) {
    if (auto valid = validatedLetters(chosen->characters())) return std::move(valid).value();
  }
  return defaultLetters();
}

}  // namespace glintkey
