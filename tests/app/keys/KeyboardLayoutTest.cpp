/*
 * Checks how KeyboardLayout turns key codes into shown names and finds codes again from such
 * names. A fake character table stands in for the desktop's layout, so a test decides what a key
 * types by filling in its code.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "app/keys/KeyboardLayout.h"
#include "tests/support/FakeKeyboardGrab.h"

namespace glintkey {
namespace {

TEST(KeyboardLayoutTest, NamesPreferTheFixedTableThenTheVisibleCharacter) {
  struct Case {
    std::string_view name;
    uint16_t keyCode;
    std::optional<char32_t> typed;
    std::string_view expected;
  };
  // Three sources in turn: the fixed table, then the typed character upper-cased, then the code
  // itself. Key 49 types a space and is still "Space" through the table, whereas key 10 typing a
  // space has no visible name and becomes "key 10".
  const Case cases[] = {
      {"the table names F13 whatever the layout types", 105, U'x', "F13"},
      {"the table names Space", 49, U' ', "Space"},
      {"Return in the desktop's word", 36, std::nullopt, "Return"},
      {"Page Up in the desktop's word", 116, std::nullopt, "Page Up"},
      {"an arrow in the desktop's word", 123, std::nullopt, "Left"},
      {"a letter is upper-cased", 0, U'a', "A"},
      {"a letter of another script is upper-cased", 0, U'é', "É"},
      {"a digit stays", 18, U'1', "1"},
      {"punctuation stays", 44, U'/', "/"},
      {"a key typing a space is named by its code", 10, U' ', "key 10"},
      {"a key typing a no-break space is named by its code", 10, U'\u00A0', "key 10"},
      {"a key typing a control character is named by its code", 11, U'\x1b', "key 11"},
      {"a key typing a C1 control is named by its code", 11, U'\u0085', "key 11"},
      {"a key typing nothing is named by its code", 63, std::nullopt, "key 63"},
      {"code 0 typing nothing", 0, std::nullopt, "key 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeyboardCharacters characters;
    if (c.typed) characters.table[c.keyCode] = *c.typed;
    KeyboardLayout layout(characters);
    EXPECT_EQ(layout.name(c.keyCode), c.expected);
    // The character comes back as typed, untouched by the naming rules: code 0 is named "A" but
    // still yields a lower-case a.
    EXPECT_EQ(layout.character(c.keyCode), c.typed);
  }
}

// The names a user types for `--send configure` are the names shown.
TEST(KeyboardLayoutTest, KeysAreFoundByTheirShownNames) {
  FakeKeyboardCharacters characters;
  characters.table[40] = U'k';
  characters.table[0] = U'q';  // a layout with Q where others have A
  KeyboardLayout layout(characters);
  struct Case {
    std::string_view name;
    // An empty optional means not found, because 0 is a real key code, as the row for "Q" shows.
    std::optional<uint16_t> code;
  };
  // Lookup ignores case and follows the layout in use: code 0 types q, so "Q" finds it and "A"
  // finds nothing. The fallback name "key 63" leads back to its code too.
  const Case cases[] = {
      {"K", 40}, {"k", 40}, {"Q", 0}, {"Return", 36}, {"page down", 121}, {"Space", 49}, {"F20", 90},
      {"A", std::nullopt}, {"key 63", 63}, {"Hyper", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layout.keyCodeNamed(c.name), c.code);
  }
}

}  // namespace
}  // namespace glintkey
