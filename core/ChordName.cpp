/*
 * Turns text such as "Ctrl+Shift+K" into a hot key, or into a sentence saying what was not
 * understood. The text is split at each plus sign; the words before the last must be modifiers and
 * are merged into one set, while the last must be a key. That key is looked up first in the fixed
 * name table, then through the caller's layout lookup.
 */
#include "core/ChordName.h"

#include <array>
#include <cctype>
#include <vector>

#include "core/Keys.h"

namespace glintkey {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for most negative values, which a plain char can hold for
    // non-ASCII bytes, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

struct ModifierWord {
  std::string_view word;
  Modifiers modifier;
};

constexpr std::array kModifierWords{
    ModifierWord{"Ctrl", Modifiers::control()},  ModifierWord{"Control", Modifiers::control()},
    ModifierWord{"Alt", Modifiers::option()},    ModifierWord{"Shift", Modifiers::shift()},
    ModifierWord{"Super", Modifiers::command()}, ModifierWord{"Meta", Modifiers::command()},
};

std::optional<Modifiers> modifierNamed(std::string_view word) {
  for (const ModifierWord& m : kModifierWords) {
    if (sameName(word, m.word)) return m.modifier;
  }
  return std::nullopt;
}

// Scans the codes upward, so the lowest one wins if two share a name; codes without a name are
// skipped.
std::optional<uint16_t> fixedKeyNamed(std::string_view word) {
  for (uint16_t code = 0; code <= kMaxTriggerKeyCode; ++code) {
    if (const auto name = VirtualKey::name(code); name && sameName(*name, word)) return code;
  }
  return std::nullopt;
}

}  // namespace

Result<HotKey, std::string> ChordName::parse(std::string_view text, const KeyNamed& keyNamed) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    words.push_back(
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // "Ctrl++" names the plus key: an empty last word after a "+" stands for it.
  if (words.size() >= 2 && words.back().empty() && words[words.size() - 2].empty()) {
    // "Ctrl++" splits into "Ctrl", "" and "", which becomes "Ctrl" and "+"; a lone "+" gives two
    // empty words and ends as the key "+".
    words.pop_back();
    words.back() = "+";
  }
  Modifiers modifiers;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const auto modifier = modifierNamed(words[i]);
    if (!modifier)
      return fail("\"" + std::string(words[i]) + "\" is not a modifier (Ctrl, Alt, Shift, Super)");
    modifiers = modifiers.unionWith(*modifier);
  }
  const std::string_view key = words.back();
  if (key.empty()) return fail(std::string("the chord \"") + std::string(text) + "\" names no key");
  if (modifierNamed(key))
    return fail(std::string("the chord \"") + std::string(text) + "\" names no key after its modifiers");
  std::optional<uint16_t> code = fixedKeyNamed(key);
  // Calling an empty std::function throws, so it is tested first.
  if (!code && keyNamed) code = keyNamed(key);
  if (!code) return fail("no key is called \"" + std::string(key) + "\" on this keyboard");
  return HotKey{*code, modifiers};
}

}  // namespace glintkey
