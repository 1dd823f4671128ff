#include "app/keys/KeyboardLayout.h"

#include <locale.h>
#include <wctype.h>

#include <cctype>
#include <memory>
#include <vector>

#include "core/Keys.h"
#include "core/Utf8.h"
#include "core/VirtualKey.h"

namespace glintkey {
namespace {

bool isWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

/// Every virtual key code the key capture can report.
constexpr uint16_t kKeyCodes = 128;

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

namespace {

/// The words a Linux desktop shows for keys the key-name table gives as
/// symbols ("↩" is Return here).
std::optional<std::string_view> linuxName(std::string_view symbol) {
  struct Word {
    std::string_view symbol;
    std::string_view word;
  };
  static constexpr Word words[] = {
      {"⎋", "Escape"}, {"⌫", "Backspace"}, {"↩", "Return"},  {"⇥", "Tab"},       {"⌦", "Delete"},
      {"↖", "Home"},   {"↘", "End"},       {"⇞", "Page Up"}, {"⇟", "Page Down"}, {"←", "Left"},
      {"→", "Right"},  {"↓", "Down"},      {"↑", "Up"},
  };
  for (const Word& w : words) {
    if (w.symbol == symbol) return w.word;
  }
  return std::nullopt;
}

}  // namespace

std::string KeyboardLayout::name(uint16_t keyCode) const {
  if (const auto fixed = VirtualKey::name(keyCode)) return std::string(linuxName(*fixed).value_or(*fixed));
  if (const auto c = character(keyCode); c && !isWhitespace(*c) && !isControl(*c)) {
    // A value that is no Unicode scalar has no name of its own.
    if (std::string text; appendUtf8(text, upperCased(*c))) return text;
  }
  return "key " + std::to_string(keyCode);
}

std::optional<uint16_t> KeyboardLayout::keyCodeNamed(std::string_view name) const {
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
        return false;
      }
    }
    return true;
  };
  for (uint16_t code = 0; code <= kMaxTriggerKeyCode; ++code) {
    if (same(this->name(code), name)) return code;
  }
  return std::nullopt;
}

LayoutCharacters KeyboardLayout::lookup() const {
  // One look at the layout serves every question about the letters: they
  // are asked for on the chord's path, and each single lookup may ask the
  // display server.
  auto all = std::make_shared<std::vector<std::optional<char32_t>>>(characters_.characters(kKeyCodes));
  return [all](uint16_t keyCode) -> std::optional<char32_t> {
    if (keyCode >= all->size()) return std::nullopt;
    return (*all)[keyCode];
  };
}

Alphabet KeyboardLayout::defaultLetters() const { return LabelLetters::followingLayout(lookup()); }

Result<Alphabet, LettersError> KeyboardLayout::validatedLetters(std::string_view text) const {
  return LabelLetters::validated(text, lookup());
}

Alphabet KeyboardLayout::lettersFor(const std::optional<Alphabet>& chosen) const {
  const LayoutCharacters layout = lookup();
  if (chosen) {
    if (auto valid = LabelLetters::validated(chosen->characters(), layout)) return std::move(valid).value();
  }
  return LabelLetters::followingLayout(layout);
}

}  // namespace glintkey
