/*
 * Checks that ChordName::parse turns a written chord into a HotKey, that a refusal carries an
 * exact message, and that what displayName writes parses back to the same chord. The parse calls
 * here get usKey as their layout, so letters resolve without the real keyboard, while Space, F1
 * and F5 must parse although usKey does not know them. The tables run row by row under
 * SCOPED_TRACE, which puts the row's name into a failure.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/ChordName.h"
#include "core/Keys.h"

namespace glintkey {
namespace {

// A layout that knows K (40), Q (12) and the plus key (24).
std::optional<uint16_t> usKey(std::string_view name) {
  if (name == "K" || name == "k") return 40;
  if (name == "Q" || name == "q") return 12;
  if (name == "+") return 24;
  // An empty answer means the layout has no such key; the row with "Ü" depends on it to reach the
  // message about this keyboard.
  return std::nullopt;
}

const Modifiers kSuper = Modifiers::command();
const Modifiers kShift = Modifiers::shift();
const Modifiers kCtrl = Modifiers::control();
const Modifiers kAlt = Modifiers::option();

TEST(ChordNameTest, ReadsTheNamesTheProgramShows) {
  struct Case {
    std::string_view name;
    std::string_view text;
    HotKey expected;
  };
  const std::vector<Case> cases{
      {"the default", "Shift+Super+Space", HotKey::commandShiftSpace()},
      {"a letter through the layout", "Ctrl+Super+K", {40, Modifiers::of({kCtrl, kSuper})}},
      {"any case, any order", "super+CTRL+k", {40, Modifiers::of({kCtrl, kSuper})}},
      {"long and Qt names", "Control+Meta+Q", {12, Modifiers::of({kCtrl, kSuper})}},
      {"a fixed name", "Alt+F1", {122, kAlt}},
      {"the plus key", "Ctrl++", {24, kCtrl}},
      {"no modifier is read, not judged", "Space", {49, {}}},
      {"shift alone", "Shift+F5", {96, kShift}},
  };
  // In "Ctrl++" the first plus separates and the second is the key, so the result is 24 with
  // control. "Ctrl+" in the next test has nothing left after its separator and is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ChordName::parse(c.text, &usKey);
    ASSERT_TRUE(parsed.hasValue()) << parsed.error();
    EXPECT_EQ(parsed.value(), c.expected);
  }
}

TEST(ChordNameTest, SaysWhatIsNotUnderstood) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view error;
  };
  const std::vector<Case> cases{
      {"an unknown modifier", "Cmd+K", "\"Cmd\" is not a modifier (Ctrl, Alt, Shift, Super)"},
      {"an unknown key", "Ctrl+Super+Ü", "no key is called \"Ü\" on this keyboard"},
      {"only modifiers", "Ctrl+Super", "the chord \"Ctrl+Super\" names no key after its modifiers"},
      {"nothing", "", "the chord \"\" names no key"},
      {"a trailing plus", "Ctrl+", "the chord \"Ctrl+\" names no key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ChordName::parse(c.text, &usKey);
    ASSERT_FALSE(parsed.hasValue());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

// What is shown reads back as the same chord.
TEST(ChordNameTest, ShownNamesReadBack) {
  for (const HotKey chord : {HotKey::commandShiftSpace(), HotKey{40, Modifiers::of({kCtrl, kSuper})},
                             HotKey{122, Modifiers::of({kCtrl, kAlt, kShift, kSuper})}}) {
    // Key 40 is shown with the letter handed in, and K is what usKey maps back to 40. Another
    // letter here would break the round trip.
    const std::string shown = chord.keyCode == 40 ? chord.displayName("K") : chord.displayName();
    SCOPED_TRACE(shown);
    const auto parsed = ChordName::parse(shown, &usKey);
    ASSERT_TRUE(parsed.hasValue());
    EXPECT_EQ(parsed.value(), chord);
  }
}

}  // namespace
}  // namespace glintkey
