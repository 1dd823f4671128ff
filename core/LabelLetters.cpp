/*
 * Settles which letters labels are made of, in one of two ways: validated checks a chosen text and
 * may refuse it, while followingLayout derives letters from the keyboard and always returns an
 * alphabet. Both read the layout through letterOn, which reduces a key to a lower-case a to z or
 * nothing. The layout is queried afresh on each call.
 */
#include "core/LabelLetters.h"

#include <array>
#include <string>

namespace glintkey {
namespace {

// The virtual key codes of the letters a to z on a US (ANSI) keyboard.
constexpr std::array<uint16_t, 26> kUsKeyCodes = {
    0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,  // a to m
    45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6,   // n to z
};

// Every key code the key capture can report.
constexpr uint16_t kKeyCodes = 128;

bool isLetter(char32_t c) { return c >= U'a' && c <= U'z'; }

char32_t lowerCased(char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; }

bool isReservedKey(char c) {
  // Escape, Backspace (and delete), Tab, Return and line feed.
  return c == '\x1b' || c == '\b' || c == '\x7f' || c == '\t' || c == '\r' || c == '\n';
}

/// The letter `layout` types on `keyCode`, when it is one of a to z.
std::optional<char> letterOn(uint16_t keyCode, const LayoutCharacters& layout) {
  const std::optional<char32_t> c = layout(keyCode);
  if (!c) return std::nullopt;
  const char32_t lower = lowerCased(*c);
  if (!isLetter(lower)) return std::nullopt;
  // The cast loses nothing, as only a to z get this far.
  return static_cast<char>(lower);
}

}  // namespace

std::string_view lettersErrorMessage(LettersError error) {
  switch (error) {
    case LettersError::reservedKey:
      return "Escape, Backspace, Tab and Return can't be label letters. Labels use them.";
    case LettersError::notALetter:
      return "Use only the letters a to z.";
    case LettersError::repeatedLetter:
      return "Use each letter once.";
    case LettersError::tooFew:
      return "Choose at least 2 letters.";
    case LettersError::notTypeable:
      return "The keyboard layout can't type every one of these letters.";
  }
  return "";
}

std::optional<uint16_t> LabelLetters::usKeyCode(char letter) {
  // Going through unsigned char turns a negative char into 128 to 255, which fails the test. The
  // test also keeps the index below within 0 to 25.
  if (!isLetter(static_cast<unsigned char>(letter))) return std::nullopt;
  return kUsKeyCodes[static_cast<std::size_t>(letter - 'a')];
}

bool LabelLetters::isTypeable(char letter, const LayoutCharacters& layout) {
  for (uint16_t code = 0; code < kKeyCodes; ++code) {
    // A key that types no letter gives an empty optional, which never equals a char. The argument
    // must be lower case, or nothing matches.
    if (letterOn(code, layout) == letter) return true;
  }
  return false;
}

Result<Alphabet, LettersError> LabelLetters::validated(std::string_view text,
                                                       const LayoutCharacters& layout) {
  std::string letters;
  for (char c : text) {
    // A pass of its own, so "1" followed by a Tab reports the reserved key and not the digit
    // before it.
    if (isReservedKey(c)) return fail(LettersError::reservedKey);
  }
  for (char c : text) {
    const char32_t lower = lowerCased(static_cast<unsigned char>(c));
    if (!isLetter(lower)) return fail(LettersError::notALetter);
    // Compares lower-case forms, so "Aa" counts as a repeat.
    if (letters.find(static_cast<char>(lower)) != std::string::npos) {
      return fail(LettersError::repeatedLetter);
    }
    letters.push_back(static_cast<char>(lower));
  }
  // Empty text passes both loops untouched and is refused here.
  if (letters.size() < 2) return fail(LettersError::tooFew);
  for (char c : letters) {
    if (!isTypeable(c, layout)) return fail(LettersError::notTypeable);
  }
  // The dereference relies on the checks above: at least two distinct letters, all a to z.
  return *Alphabet::make(letters);
}

Alphabet LabelLetters::followingLayout(const LayoutCharacters& layout) {
  const std::string& standard = Alphabet::standard().characters();
  // Indexed by place in the standard letters, which therefore must not exceed 32.
  std::array<std::optional<char>, 32> onKey{};
  std::string taken;
  // Collects what all the keys type before any fallback is chosen. In a single pass, a fallback
  // could claim a letter that a later key types, and put it in an earlier place.
  for (std::size_t i = 0; i < standard.size(); ++i) {
    onKey[i] = letterOn(*usKeyCode(standard[i]), layout);
    if (onKey[i]) taken.push_back(*onKey[i]);
  }
  std::string letters;
  auto add = [&letters](char c) {
    // Two keys may type the same letter; the first place wins.
    if (letters.find(c) == std::string::npos) letters.push_back(c);
  };
  for (std::size_t i = 0; i < standard.size(); ++i) {
    if (onKey[i]) {
      add(*onKey[i]);
      continue;
    }
    const char fallback = standard[i];
    if (taken.find(fallback) == std::string::npos && isTypeable(fallback, layout)) add(fallback);
  }
  if (const auto alphabet = Alphabet::make(letters)) return *alphabet;
  return Alphabet::standard();
}

}  // namespace glintkey
