/*
 * Checks the value types behind the trigger hot key: validating a chord, storing and restoring it,
 * showing it as text, and converting its modifiers to and from Carbon flags. Validation comes
 * first and decides which chords exist; the round trip through UserSettings then proves that each
 * accepted one in the tried range survives storage. Display names join modifier names with a key
 * name, taken from the caller or from the VirtualKey table, with the bare code as the last resort.
 * Registration results are compared as values at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "core/Keys.h"
#include "core/StoredSettings.h"

namespace glintkey {
namespace {

const Modifiers kCommand = Modifiers::command();
const Modifiers kShift = Modifiers::shift();
const Modifiers kOption = Modifiers::option();
const Modifiers kControl = Modifiers::control();

TEST(HotKeyValidated, RulesApplyInOrder) {
  struct Case {
    std::string_view name;
    uint16_t keyCode;
    Modifiers modifiers;
    std::optional<TriggerError> error;
  };
  // Rows that break two rules show which is checked first: reserved keys, then the need for
  // command, option or control, then the supported range. Code 300 with shift reports
  // needsModifier, although 300 is also past 127. Modifiers{16 | 8} has the known bit 8, so it
  // gets past the modifier rule and fails on the unknown bit 16; Modifiers{64} has no known bit
  // and stops one rule earlier.
  const Case cases[] = {
      {"space with command", VirtualKey::space, kCommand, std::nullopt},
      {"space with option", VirtualKey::space, kOption, std::nullopt},
      {"space with control", VirtualKey::space, kControl, std::nullopt},
      {"shift alone is not enough", VirtualKey::space, kShift, TriggerError::needsModifier},
      {"no modifiers", 0, {}, TriggerError::needsModifier},
      {"escape with command is reserved", VirtualKey::escape, kCommand, TriggerError::reservedKey},
      {"delete without modifiers is reserved first", VirtualKey::deleteKey, {}, TriggerError::reservedKey},
      {"delete with every modifier", VirtualKey::deleteKey, Modifiers::all(), TriggerError::reservedKey},
      {"highest storable key code", 127, kControl, std::nullopt},
      {"key code past the storable range", 128, kControl, TriggerError::unsupportedKey},
      {"large key code without modifier asks for one", 300, kShift, TriggerError::needsModifier},
      {"every known modifier", VirtualKey::space, Modifiers::all(), std::nullopt},
      {"a bit past the four modifiers", VirtualKey::space, Modifiers{16 | 8}, TriggerError::unsupportedKey},
      {"the highest bit", VirtualKey::space, Modifiers{128 | 1}, TriggerError::unsupportedKey},
      {"unknown bits alone ask for a modifier", VirtualKey::space, Modifiers{64},
       TriggerError::needsModifier},
      {"escape with unknown bits is reserved", VirtualKey::escape, Modifiers{255}, TriggerError::reservedKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = HotKey::validated(c.keyCode, c.modifiers);
    // The ASSERTs come before error() and value() so that the test ends rather than reading the
    // side of the result that is not there.
    if (c.error) {
      ASSERT_FALSE(result.hasValue());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result.hasValue());
      EXPECT_EQ(result.value(), (HotKey{c.keyCode, c.modifiers}));
    }
  }
}

TEST(HotKeyValidated, EveryAcceptedChordReadsBackFromStoredSettings) {
  // What validation accepts must be what a restart restores: a chord that
  // reads back as the standard one would silently change the trigger.
  for (unsigned bits = 0; bits <= 255; ++bits) {
    // The counters are unsigned int and are cast only at the call: a uint8_t counter would wrap
    // from 255 to 0 and the outer loop would not end. The key codes run past 127 to take in the
    // edge of the storable range, which gives 256 * 141 = 36096 combinations.
    for (unsigned keyCode = 0; keyCode <= 140; ++keyCode) {
      const auto chord =
          HotKey::validated(static_cast<uint16_t>(keyCode), Modifiers{static_cast<uint8_t>(bits)});
      // Rejected chords have no value to store, and their errors are covered by the table above.
      if (!chord.hasValue()) continue;
      // A full round trip: the chord becomes settings, the settings their stored form, and that
      // form is parsed again.
      const UserSettings restored = UserSettings::fromStored(UserSettings{chord.value()}.stored());
      // ASSERT stops at the first mismatch, which keeps one broken rule from printing thousands of
      // failures. The message names the pair, as there is no trace in this loop.
      ASSERT_EQ(restored.trigger, chord.value()) << "key code " << keyCode << ", modifier bits " << bits;
    }
  }
}

TEST(HotKeyValidated, KeepsShiftInTheChord) {
  // Shift does not satisfy the modifier rule by itself, but next to command it must stay in the
  // chord; dropping it would register a different shortcut.
  const auto result = HotKey::validated(VirtualKey::space, Modifiers::of({kCommand, kShift}));
  ASSERT_TRUE(result.hasValue());
  EXPECT_EQ(result.value(), HotKey::commandShiftSpace());
}

TEST(TriggerError, Messages) {
  EXPECT_EQ(TriggerError::needsModifier.message(), "Hold Ctrl, Alt or Super with the key.");
  EXPECT_EQ(TriggerError::reservedKey.message(), "Escape and Delete can't be the shortcut. Labels use them.");
  EXPECT_EQ(TriggerError::unsupportedKey.message(), "That key can't be the shortcut. Pick another one.");
  // Putting the errors in a set needs both hash and equality, and a size of 3 shows that no two of
  // them compare equal.
  const std::unordered_set<TriggerError> all{TriggerError::needsModifier, TriggerError::reservedKey,
                                             TriggerError::unsupportedKey};
  EXPECT_EQ(all.size(), 3u);
}

TEST(HotKeyDisplayName, ModifierNamesInFixedOrderThenKeyJoinedByPlus) {
  struct Case {
    std::string_view name;
    HotKey key;
    std::string_view keyName;
    std::string_view expected;
  };
  // The key code stays 0 throughout because a name passed in by the caller is used in place of the
  // table. The order in which modifiers are combined has no effect: option then control still
  // prints as Ctrl+Alt.
  const Case cases[] = {
      {"all four modifiers", {0, Modifiers::all()}, "K", "Ctrl+Alt+Shift+Super+K"},
      {"no modifiers", {0, {}}, "K", "K"},
      {"command before the key", {0, kCommand}, "A", "Super+A"},
      {"shift before command", {0, Modifiers::of({kCommand, kShift})}, "Space", "Shift+Super+Space"},
      {"control before option", {0, Modifiers::of({kOption, kControl})}, "F5", "Ctrl+Alt+F5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.key.displayName(c.keyName), c.expected);
  }
}

TEST(HotKeyDisplayName, UsesTheKeyNameTableOrTheCode) {
  // Without an argument the name comes from VirtualKey::name. Code 105 is in that table and gives
  // F13; code 0 is not, so the text falls back to "key 0".
  EXPECT_EQ(HotKey::commandShiftSpace().displayName(), "Shift+Super+Space");
  EXPECT_EQ((HotKey{0, kCommand}).displayName(), "Super+key 0");
  EXPECT_EQ((HotKey{105, kOption}).displayName(), "Alt+F13");
  EXPECT_EQ((HotKey{65535, {}}).displayName(), "key 65535");
}

TEST(VirtualKeyName, Table) {
  struct Case {
    uint16_t keyCode;
    std::optional<std::string_view> name;
  };
  // An empty name is a valid answer, telling the caller that the table has no fixed name for this
  // code. Adding a letter key here would also change what displayName() prints for it.
  const Case cases[] = {
      {49, "Space"},
      {53, "⎋"},
      {51, "⌫"},
      {36, "↩"},
      {48, "⇥"},
      {117, "⌦"},
      {115, "↖"},
      {119, "↘"},
      {116, "⇞"},
      {121, "⇟"},
      {123, "←"},
      {124, "→"},
      {125, "↓"},
      {126, "↑"},
      {122, "F1"},
      {120, "F2"},
      {99, "F3"},
      {118, "F4"},
      {96, "F5"},
      {97, "F6"},
      {98, "F7"},
      {100, "F8"},
      {101, "F9"},
      {109, "F10"},
      {103, "F11"},
      {111, "F12"},
      {105, "F13"},
      {107, "F14"},
      {113, "F15"},
      {106, "F16"},
      {64, "F17"},
      {79, "F18"},
      {80, "F19"},
      {90, "F20"},
      // Letter keys and unknown codes are left to the keyboard layout.
      {0, std::nullopt},
      {1, std::nullopt},
      {127, std::nullopt},
      {65535, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyCode);
    EXPECT_EQ(VirtualKey::name(c.keyCode), c.name);
  }
}

TEST(ModifiersCarbon, ConvertsBothWays) {
  struct Case {
    std::string_view name;
    Modifiers modifiers;
    uint32_t flags;
  };
  // Each modifier owns one flag bit, so combinations are plain sums: command, option and control
  // give 0x100 + 0x800 + 0x1000 = 0x1900, and adding shift's 0x200 gives 0x1B00.
  const Case cases[] = {
      {"none", {}, 0},
      {"command", kCommand, 0x100},
      {"shift", kShift, 0x200},
      {"option", kOption, 0x800},
      {"control", kControl, 0x1000},
      {"command and shift", Modifiers::of({kCommand, kShift}), 0x300},
      {"command, option and control", Modifiers::of({kCommand, kOption, kControl}), 0x1900},
      {"all", Modifiers::all(), 0x1B00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.modifiers.carbonFlags(), c.flags);
    EXPECT_EQ(Modifiers::fromCarbonFlags(c.flags), c.modifiers);
  }
}

TEST(ModifiersCarbon, IgnoresOtherBitsWhenReading) {
  // Caps lock (0x400), the right-hand variants and high bits carry no modifier.
  EXPECT_EQ(Modifiers::fromCarbonFlags(0x400 | 0x2000 | 0x4000 | 0x8000 | 0xFFFF0000u | 0xFF), Modifiers{});
  // Known and unknown bits mixed: 0x400 and 0x1 are dropped and the remaining 0x1900 still reads
  // as three modifiers, so foreign bits neither add a modifier nor spoil the known ones.
  EXPECT_EQ(Modifiers::fromCarbonFlags(0x1900 | 0x400 | 0x1), Modifiers::of({kCommand, kOption, kControl}));
}

TEST(HotKeyRegistration, ComparesByCaseAndCode) {
  EXPECT_EQ(HotKeyRegistration::failed(-9878), HotKeyRegistration::failed(-9878));
  EXPECT_NE(HotKeyRegistration::failed(-9878), HotKeyRegistration::failed(-50));
  // A failure with code 0 is still a failure. Equality has to look at the case as well as the
  // code, or a zero status would pass for success.
  EXPECT_NE(HotKeyRegistration::failed(0), HotKeyRegistration::registered());
  // Four entries go in and one is a duplicate registered(), so three remain. failed(0) and
  // registered() must stay apart here too.
  const std::unordered_set<HotKeyRegistration> set{
      HotKeyRegistration::registered(), HotKeyRegistration::failed(0), HotKeyRegistration::failed(-50),
      HotKeyRegistration::registered()};
  EXPECT_EQ(set.size(), 3u);
}

}  // namespace
}  // namespace glintkey
