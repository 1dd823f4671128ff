/*
 * Checks candidate letters in a single pass and keeps them in the order given; lookup and hashing
 * then work on that stored string.
 */
#include "core/Alphabet.h"

#include <algorithm>

#include "core/Hashing.h"

namespace glintkey {
namespace {

bool isLabelLetter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

std::optional<Alphabet> Alphabet::make(std::string_view letters) {
  if (letters.size() < 2) return std::nullopt;
  bool seen[26] = {};
  for (char c : letters) {
    if (!isLabelLetter(c)) return std::nullopt;
    // The range check above keeps the index within 0 to 25. For "sas", the second 's' finds slot
    // 18 already set and the whole string is refused.
    bool& slot = seen[c - 'a'];
    if (slot) return std::nullopt;
    slot = true;
  }
  return Alphabet(std::string(letters));
}

const Alphabet& Alphabet::standard() {
  // Dereferenced unchecked, so an edited literal must still pass `make`.
  static const Alphabet alphabet = *make("sadfjklewcmpgh");
  return alphabet;
}

bool Alphabet::contains(char32_t c) const {
  return std::ranges::any_of(characters_, [c](char letter) { return static_cast<char32_t>(letter) == c; });
}

}  // namespace glintkey

std::size_t std::hash<glintkey::Alphabet>::operator()(const glintkey::Alphabet& a) const {
  std::size_t seed = std::hash<std::size_t>{}(a.size());
  for (char c : a.characters()) glintkey::hashCombine(seed, c);
  return seed;
}
