/*
 * Turns one key press, with its modifiers, repeat flag and typed character, into a verdict: let it
 * through, or swallow it with or without an input for the session. routeIn picks routeSearchText,
 * routeScroll or routeWithActions by context; route is a simpler form with no action keys. Each
 * router is a chain of early returns, so the order of the tests settles which meaning wins. No
 * state is kept between calls.
 */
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

// One of command, option or control is enough. Shift is outside the mask: shift alone is 2 & 13 =
// 0, while shift with option is 6 & 13 = 4.
bool holdsShortcutModifier(Modifiers modifiers) {
  return !modifiers.intersection(Modifiers::shortcut()).isEmpty();
}

}  // namespace

TapVerdict KeyRouting::route(uint16_t keyCode, Modifiers modifiers, bool isRepeat,
                             std::optional<char32_t> character, const HotKey& trigger,
                             const Alphabet& alphabet) {
  // The modifier sets must be equal, not merely overlap: with Command+Shift+Space as trigger (3),
  // adding option gives 7, and the press is swallowed further down. This test has to precede the
  // shortcut test, which would otherwise eat a trigger holding command, option or control.
  if (keyCode == trigger.keyCode && modifiers == trigger.modifiers) return TapVerdict::passThrough();
  if (keyCode == VirtualKey::escape) return TapVerdict::swallow(KeyInput::escape());
  if (holdsShortcutModifier(modifiers)) return TapVerdict::swallow();
  // Stands above the repeat test; below it, a held Delete would erase a single letter.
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
  // Narrower than the test in route: option and control must get past this point, because a letter
  // carries them along as its held modifiers.
  if (modifiers.contains(Modifiers::command())) return TapVerdict::swallow();
  // Shift leaves a press plain, so Shift+Delete still erases and Shift+Tab steps the action like
  // Tab.
  const bool plain = !holdsShortcutModifier(modifiers);
  if (keyCode == VirtualKey::deleteKey) {
    return plain ? TapVerdict::swallow(KeyInput::backspace()) : TapVerdict::swallow();
  }
  // Splits the keys in two: Delete above keeps working while held, whereas Tab, Return and letters
  // below act on the first press alone. Without it a held Return would keep switching repeating on
  // and off.
  if (isRepeat) return TapVerdict::swallow();
  if (keyCode == VirtualKey::tab)
    return plain ? TapVerdict::swallow(KeyInput::nextAction()) : TapVerdict::swallow();
  if (keyCode == VirtualKey::returnKey || keyCode == VirtualKey::keypadEnter) {
    return plain ? TapVerdict::swallow(KeyInput::toggleRepeat()) : TapVerdict::swallow();
  }
  // Must come before the first dereference of character, which is undefined when the key types
  // nothing.
  if (!character) return TapVerdict::swallow();
  // Matched by character rather than key code, so it works wherever the layout puts the slash.
  // With option or control held it falls through to the alphabet test, which refuses it because it
  // is no letter.
  if (*character == U'/' && plain) return TapVerdict::swallow(KeyInput::startSearch());
  // Control with option is a chord of its own (AltGr on many layouts), not
  // a choice of action.
  if (modifiers.contains(Modifiers::of({Modifiers::control(), Modifiers::option()})))
    return TapVerdict::swallow();
  const char32_t lower = lowerCasedForAlphabet(*character);
  if (!alphabet.contains(lower)) return TapVerdict::swallow();
  // The letter goes out in lower case and shift travels separately, so Shift+A and A name the same
  // label letter. The mask drops bits outside kActionModifiers, which would otherwise make equal
  // inputs compare as different.
  return TapVerdict::swallow(KeyInput::letter(lower, modifiers.intersection(kActionModifiers)));
}

TapVerdict KeyRouting::routeSearchText(uint16_t keyCode, Modifiers modifiers, bool isRepeat,
                                       std::optional<char32_t> character, const HotKey& trigger) {
  if (keyCode == trigger.keyCode && modifiers == trigger.modifiers) return TapVerdict::passThrough();
  if (keyCode == VirtualKey::escape) return TapVerdict::swallow(KeyInput::escape());
  if (modifiers.contains(Modifiers::command())) return TapVerdict::swallow();
  const bool plain = !holdsShortcutModifier(modifiers);
  if (keyCode == VirtualKey::deleteKey) {
    return plain ? TapVerdict::swallow(KeyInput::backspace()) : TapVerdict::swallow();
  }
  if (isRepeat) return TapVerdict::swallow();
  if (keyCode == VirtualKey::returnKey || keyCode == VirtualKey::keypadEnter) {
    return plain ? TapVerdict::swallow(KeyInput::submit()) : TapVerdict::swallow();
  }
  if (keyCode == VirtualKey::tab)
    return plain ? TapVerdict::swallow(KeyInput::nextAction()) : TapVerdict::swallow();
  // Control alone makes a chord; with option it is AltGr on many layouts.
  if (modifiers.contains(Modifiers::control()) && !modifiers.contains(Modifiers::option())) {
    // Control with option gets past this test, the reverse of routeWithActions, since here the
    // character it types is wanted as text.
    return TapVerdict::swallow();
  }
  if (!character) return TapVerdict::swallow();
  const char32_t c = *character;
  // Refuses control characters (below 0x20, 0x7F, and 0x80 to 0x9F), surrogates and values past
  // the end of Unicode. For example 0x9F is refused, while 0xA0 and 0xE9 are text. The character
  // is passed on without lower-casing, unlike a label letter.
  const bool printable =
      c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
  return printable ? TapVerdict::swallow(KeyInput::letter(c)) : TapVerdict::swallow();
}

TapVerdict KeyRouting::routeScroll(uint16_t keyCode, Modifiers modifiers, std::optional<char32_t> character,
                                   const HotKey& trigger) {
  if (keyCode == trigger.keyCode && modifiers == trigger.modifiers) return TapVerdict::passThrough();
  if (keyCode == VirtualKey::escape) return TapVerdict::swallow(KeyInput::escape());
  if (!modifiers.intersection(Modifiers::shortcut()).isEmpty()) return TapVerdict::swallow();
  // There is no repeat flag to consult here, so a held key yields one step for each press
  // reported.
  const auto step = [](ScrollStep s) { return TapVerdict::swallow(KeyInput::scroll(s)); };
  // Key codes are tried before characters, so the arrows, Space and paging keys scroll whatever
  // character the layout attaches to them.
  switch (keyCode) {
    case VirtualKey::downArrow:
      return step(ScrollStep::lineDown);
    case VirtualKey::upArrow:
      return step(ScrollStep::lineUp);
    case VirtualKey::leftArrow:
      return step(ScrollStep::left);
    case VirtualKey::rightArrow:
      return step(ScrollStep::right);
    case VirtualKey::home:
      return step(ScrollStep::top);
    case VirtualKey::end:
      return step(ScrollStep::bottom);
    case VirtualKey::pageDown:
      return step(ScrollStep::pageDown);
    case VirtualKey::pageUp:
      return step(ScrollStep::pageUp);
    case VirtualKey::space:
      // Past the trigger test, this is the one place where shift changes the outcome; Shift+Down
      // still moves one line.
      return step(modifiers.contains(Modifiers::shift()) ? ScrollStep::pageUp : ScrollStep::pageDown);
    default:
      break;
  }
  if (!character) return TapVerdict::swallow();
  // Letters go by what the layout types, not by key position, and lower-casing makes Shift+J act
  // like J.
  switch (lowerCasedForAlphabet(*character)) {
    case U'j':
      return step(ScrollStep::lineDown);
    case U'k':
      return step(ScrollStep::lineUp);
    case U'd':
      return step(ScrollStep::halfPageDown);
    case U'u':
      return step(ScrollStep::halfPageUp);
    case U'h':
      return step(ScrollStep::left);
    case U'l':
      return step(ScrollStep::right);
    default:
      return TapVerdict::swallow();
  }
}

TapVerdict KeyRouting::routeIn(KeyContext context, uint16_t keyCode, Modifiers modifiers, bool isRepeat,
                               std::optional<char32_t> character, const HotKey& trigger,
                               const Alphabet& alphabet) {
  // The scroll router receives neither isRepeat nor alphabet, and the search router no alphabet,
  // because their results don't depend on them.
  switch (context) {
    case KeyContext::searchText:
      return routeSearchText(keyCode, modifiers, isRepeat, character, trigger);
    case KeyContext::scrolling:
      return routeScroll(keyCode, modifiers, character, trigger);
    case KeyContext::labels:
      break;
  }
  // Reached by breaking out of the switch, so a context value outside the enumerators is also
  // routed as labels.
  return routeWithActions(keyCode, modifiers, isRepeat, character, trigger, alphabet);
}

}  // namespace glintkey
