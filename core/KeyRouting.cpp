#include "core/KeyRouting.h"

#include "core/HintAction.h"
#include "core/VirtualKey.h"

namespace glintkey {
namespace {

// Alphabets hold only a-z, so only characters whose lower-case form is an
// ASCII letter matter: A-Z, and the Kelvin sign, which lower-cases to "k".
// Every other character is returned unchanged and can never be a label letter.
char32_t lowerCasedForAlphabet(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
  if (c == U'\u212A') return U'k';
  return c;
}

bool holdsShortcutModifier(Modifiers modifiers) {
  return !modifiers.intersection(Modifiers::shortcut()).isEmpty();
}

}  // namespace

TapVerdict KeyRouting::route(uint16_t keyCode, Modifiers modifiers, bool isRepeat,
                             std::optional<char32_t> character, const HotKey& trigger,
                             const Alphabet& alphabet) {
  if (keyCode == trigger.keyCode && modifiers == trigger.modifiers) return TapVerdict::passThrough();
  if (keyCode == VirtualKey::escape) return TapVerdict::swallow(KeyInput::escape());
  if (holdsShortcutModifier(modifiers)) return TapVerdict::swallow();
  if (keyCode == VirtualKey::deleteKey) return TapVerdict::swallow(KeyInput::backspace());
  if (isRepeat || !character) return TapVerdict::swallow();
  const char32_t lower = lowerCasedForAlphabet(*character);
  if (alphabet.contains(lower)) return TapVerdict::swallow(KeyInput::letter(lower));
  return TapVerdict::swallow();
}

TapVerdict KeyRouting::routeWithActions(uint16_t keyCode, Modifiers modifiers, bool isRepeat,
                                        std::optional<char32_t> character, const HotKey& trigger,
                                        const Alphabet& alphabet) {
  if (keyCode == trigger.keyCode && modifiers == trigger.modifiers) return TapVerdict::passThrough();
  if (keyCode == VirtualKey::escape) return TapVerdict::swallow(KeyInput::escape());
  if (modifiers.contains(Modifiers::command())) return TapVerdict::swallow();
  const bool plain = !holdsShortcutModifier(modifiers);
  if (keyCode == VirtualKey::deleteKey) {
    return plain ? TapVerdict::swallow(KeyInput::backspace()) : TapVerdict::swallow();
  }
  if (isRepeat) return TapVerdict::swallow();
  if (keyCode == VirtualKey::tab)
    return plain ? TapVerdict::swallow(KeyInput::nextAction()) : TapVerdict::swallow();
  if (keyCode == VirtualKey::returnKey || keyCode == VirtualKey::keypadEnter) {
    return plain ? TapVerdict::swallow(KeyInput::toggleRepeat()) : TapVerdict::swallow();
  }
  if (!character) return TapVerdict::swallow();
  // Control with option is a chord of its own (AltGr on many layouts), not
  // a choice of action.
  if (modifiers.contains(Modifiers::of({Modifiers::control(), Modifiers::option()})))
    return TapVerdict::swallow();
  const char32_t lower = lowerCasedForAlphabet(*character);
  if (!alphabet.contains(lower)) return TapVerdict::swallow();
  return TapVerdict::swallow(KeyInput::letter(lower, modifiers.intersection(kActionModifiers)));
}

}  // namespace glintkey
