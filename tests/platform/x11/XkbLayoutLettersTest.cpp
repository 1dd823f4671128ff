#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/keys/KeyboardLayout.h"
#include "platform/x11/XkbKeymapCharacters.h"

namespace glintkey {
namespace {

// Layouts compiled from the system's keyboard descriptions, as a user of
// each would have them: the default letters sit under the same fingers.
TEST(XkbLayoutLetters, TheDefaultLettersFollowTheLayout) {
  struct Case {
    std::string_view name;
    std::string layout;
    std::string variant;
    std::string_view letters;
  };
  const Case cases[] = {
      {"US", "us", "", "sadfjklewcmpgh"},
      // a/q and z/w swap; the US m key types a comma, and m is typed beside l.
      {"AZERTY", "fr", "", "sqdfjklezcmpgh"},
      // e's key types a full stop and e is on d's key already; w's key a comma.
      {"Dvorak", "us", "dvorak", "oaeuhtnwjmlid"},
      // p's key types a semicolon; p is typed elsewhere.
      {"Colemak", "us", "colemak", "rastneifwcmpdh"},
      {"QWERTZ", "de", "", "sadfjklewcmpgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto characters = XkbKeymapCharacters::compile(c.layout, c.variant);
    ASSERT_NE(characters, nullptr);
    const KeyboardLayout layout(*characters);
    EXPECT_EQ(layout.defaultLetters().characters(), c.letters);
  }
}

TEST(XkbLayoutLetters, ChosenLettersHoldOnlyWhileTheLayoutTypesThem) {
  const auto greek = XkbKeymapCharacters::compile("gr");
  const auto french = XkbKeymapCharacters::compile("fr");
  ASSERT_NE(greek, nullptr);
  ASSERT_NE(french, nullptr);
  const KeyboardLayout fr(*french);
  const auto chosen = Alphabet::make("qwerty");
  EXPECT_EQ(fr.lettersFor(chosen), *chosen);
  EXPECT_EQ(fr.lettersFor(std::nullopt), fr.defaultLetters());
  // A layout that types no Latin letters keeps the standard ones; chosen
  // letters it cannot type give way to them.
  const KeyboardLayout gr(*greek);
  EXPECT_EQ(gr.lettersFor(chosen), Alphabet::standard());
  EXPECT_EQ(gr.validatedLetters("qwerty").error(), LettersError::notTypeable);
}

}  // namespace
}  // namespace glintkey
