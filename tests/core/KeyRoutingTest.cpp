/*
 * Drives KeyRouting::route with tables of key events and compares each verdict with the expected
 * one. A row holds what an event tap would report (key code, modifiers, repeat flag, character),
 * while the trigger chord and the alphabet stay fixed for a whole table. The three tests vary
 * those two: the default pair first, then a trigger on a letter key, then a two-letter alphabet.
 * Read together, the rows pin the order of the rules: trigger, Escape, command/option/control
 * chords, Delete, letters, and swallowing for what remains.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "core/KeyRouting.h"
#include "core/VirtualKey.h"

namespace glintkey {
namespace {

const Modifiers kNone{};
const Modifiers kCommand = Modifiers::command();
const Modifiers kShift = Modifiers::shift();
const Modifiers kOption = Modifiers::option();
const Modifiers kControl = Modifiers::control();
const Modifiers kCommandShift = Modifiers::of({kCommand, kShift});

constexpr uint16_t kKeyS = 1;
constexpr uint16_t kKeyX = 7;
constexpr uint16_t kKeyK = 40;
constexpr uint16_t kKey1 = 18;

// A swallow without an input: the key is kept from the focused application and nothing reaches the
// label typing either. It differs from a passed-through event, which carries on to the system.
const TapVerdict kEaten = TapVerdict::swallow();

TapVerdict letter(char32_t c) { return TapVerdict::swallow(KeyInput::letter(c)); }

struct Case {
  std::string_view name;
  uint16_t keyCode;
  Modifiers modifiers;
  bool isRepeat = false;
  // Empty when the event yields no character. Escape and Delete must still work then, so their
  // rules go by key code, while the letter rule has nothing to match and the key is eaten.
  std::optional<char32_t> character;
  TapVerdict expected;
};

// Takes a pointer range so that tables of different lengths share one loop. The checks are EXPECT,
// not ASSERT, so a failing row does not hide the rows after it.
void expectRoutes(const Case* begin, const Case* end, const HotKey& trigger, const Alphabet& alphabet) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    EXPECT_EQ(KeyRouting::route(c->keyCode, c->modifiers, c->isRepeat, c->character, trigger, alphabet),
              c->expected);
  }
}

TEST(KeyRouting, DefaultTriggerAndAlphabet) {
  // Rows that differ in one field show which rule decides. Shift+S arrives as U'S', is lower-cased
  // to U's' and types, yet the same key with command is eaten before its character counts. A
  // repeat blocks letters but not Delete or Escape. The Kelvin sign U+212A types k because
  // lower-casing goes beyond ASCII, whereas Š lower-cases to š, which is not in the alphabet.
  const Case cases[] = {
      {"the exact trigger passes", VirtualKey::space, kCommandShift, false, U' ', TapVerdict::passThrough()},
      {"the trigger on auto-repeat still passes", VirtualKey::space, kCommandShift, true, U' ',
       TapVerdict::passThrough()},
      {"trigger key with one modifier fewer is eaten", VirtualKey::space, kCommand, false, U' ', kEaten},
      {"trigger key with an extra modifier is eaten", VirtualKey::space,
       Modifiers::of({kCommandShift, kOption}), false, U' ', kEaten},
      {"trigger key with shift only is eaten", VirtualKey::space, kShift, false, U' ', kEaten},
      {"plain space is eaten", VirtualKey::space, kNone, false, U' ', kEaten},
      {"escape closes", VirtualKey::escape, kNone, false, U'\x1b', TapVerdict::swallow(KeyInput::escape())},
      {"escape with command still closes", VirtualKey::escape, kCommand, false, std::nullopt,
       TapVerdict::swallow(KeyInput::escape())},
      {"escape on auto-repeat closes", VirtualKey::escape, kNone, true, std::nullopt,
       TapVerdict::swallow(KeyInput::escape())},
      {"command chord never types", kKeyS, kCommand, false, U's', kEaten},
      {"option chord never types", kKeyS, kOption, false, U'ß', kEaten},
      {"control chord never types", kKeyS, kControl, false, U'\x13', kEaten},
      {"command delete does not erase", VirtualKey::deleteKey, kCommand, false, U'\b', kEaten},
      {"delete erases", VirtualKey::deleteKey, kNone, false, U'\b',
       TapVerdict::swallow(KeyInput::backspace())},
      {"delete erases on auto-repeat", VirtualKey::deleteKey, kNone, true, U'\b',
       TapVerdict::swallow(KeyInput::backspace())},
      {"shift delete erases", VirtualKey::deleteKey, kShift, false, std::nullopt,
       TapVerdict::swallow(KeyInput::backspace())},
      {"a letter types", kKeyS, kNone, false, U's', letter(U's')},
      {"a shifted letter is lower-cased", kKeyS, kShift, false, U'S', letter(U's')},
      {"a held letter does not repeat", kKeyS, kNone, true, U's', kEaten},
      {"a key without a character is eaten", kKeyS, kNone, false, std::nullopt, kEaten},
      {"a letter outside the alphabet is eaten", kKeyX, kNone, false, U'x', kEaten},
      {"a digit is eaten", kKey1, kNone, false, U'1', kEaten},
      {"the Kelvin sign lower-cases to k", kKeyK, kNone, false, U'\u212A', letter(U'k')},
      {"a non-ASCII capital never matches", kKeyS, kShift, false, U'Š', kEaten},
  };
  expectRoutes(std::begin(cases), std::end(cases), HotKey::commandShiftSpace(), Alphabet::standard());
}

TEST(KeyRouting, TheTriggerChordWinsOverEveryOtherRule) {
  // Escape and Delete cannot be validated triggers, but routing itself checks
  // the trigger first: a caller-supplied chord on a letter key passes whole.
  const HotKey trigger{kKeyS, Modifiers::of({kControl, kOption})};
  // The trigger's key is also a letter of the standard alphabet, so the same key code takes three
  // paths here: passed with exactly control and option, typed with no modifiers, eaten with only
  // part of the chord.
  const Case cases[] = {
      {"the chord passes though its key is a label letter", kKeyS, Modifiers::of({kControl, kOption}), false,
       U's', TapVerdict::passThrough()},
      {"the chord's key alone types", kKeyS, kNone, false, U's', letter(U's')},
      {"the chord's key with control only is eaten", kKeyS, kControl, false, U's', kEaten},
      // Every valid trigger holds command, option or control, so an extra
      // shift never lets the chord's key reach the letter rules.
      {"the chord plus shift is eaten", kKeyS, Modifiers::of({kControl, kOption, kShift}), false, U'S',
       kEaten},
  };
  expectRoutes(std::begin(cases), std::end(cases), trigger, Alphabet::standard());
}

TEST(KeyRouting, UsesTheGivenAlphabet) {
  // make returns an optional; dereferencing it is fine because "xy" meets its rules of at least
  // two distinct lowercase letters. The same X key that the standard alphabet eats now types, and
  // S no longer does.
  const Alphabet alphabet = *Alphabet::make("xy");
  const Case cases[] = {
      {"x is a letter of this alphabet", kKeyX, kNone, false, U'x', letter(U'x')},
      {"shifted X too", kKeyX, kShift, false, U'X', letter(U'x')},
      {"s is not", kKeyS, kNone, false, U's', kEaten},
  };
  expectRoutes(std::begin(cases), std::end(cases), HotKey::commandShiftSpace(), alphabet);
}

}  // namespace
}  // namespace glintkey
