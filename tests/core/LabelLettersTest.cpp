/*
 * Checks how label letters are validated against a keyboard layout, how a default set is derived
 * from a layout, and how stored letters and trigger are restored. A layout is a function from key
 * code to the character typed, so the tests build theirs from a string or a lambda and need no
 * real keyboard. Validation and derivation share the AZERTY-like layout, whose 26 letter keys type
 * no m.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "core/LabelLetters.h"
#include "core/StoredSettings.h"

namespace glintkey {
namespace {

/// A layout made from the letters it types on the US keys a to z: `onUsKeys`
/// holds, for each of a..z in turn, what that key types on this layout.
LayoutCharacters layoutTyping(std::string_view onUsKeys) {
  std::map<uint16_t, char32_t> keys;
  for (char us = 'a'; us <= 'z'; ++us) {
    // The code from usKeyCode is used unchecked, so it must exist for a to z, and onUsKeys must
    // hold at least 26 characters because the index runs from 0 to 25. The cast keeps a byte above
    // 127 from turning into a huge char32_t where char is signed.
    keys[*LabelLetters::usKeyCode(us)] =
        static_cast<unsigned char>(onUsKeys[static_cast<std::size_t>(us - 'a')]);
  }
  // The map is captured by copy, since the local one is gone by the time the layout is called.
  return [keys](uint16_t code) -> std::optional<char32_t> {
    const auto found = keys.find(code);
    if (found == keys.end()) return std::nullopt;
    return found->second;
  };
}

const LayoutCharacters kUs = layoutTyping("abcdefghijklmnopqrstuvwxyz");
// AZERTY: a and q, z and w swapped, m's US key types a comma.
const LayoutCharacters kAzertyLike = layoutTyping("qbcdefghijkl,noparstuvzxyw");

TEST(LabelLetters, RefusesWhatCannotLabel) {
  struct Case {
    std::string_view name;
    std::string_view text;
    LettersError error;
  };
  const Case cases[] = {
      {"empty", "", LettersError::tooFew},
      {"one letter", "a", LettersError::tooFew},
      {"a repeated letter", "asa", LettersError::repeatedLetter},
      {"a letter repeated in another case", "aA", LettersError::repeatedLetter},
      {"a digit", "as1", LettersError::notALetter},
      {"a space", "a s", LettersError::notALetter},
      {"a letter beyond ASCII", "a\xc3\xa9", LettersError::notALetter},
      {"escape", "as\x1b", LettersError::reservedKey},
      {"backspace", "as\b", LettersError::reservedKey},
      {"tab", "\tas", LettersError::reservedKey},
      {"return, even before another fault", "a1\r", LettersError::reservedKey},
      {"a letter the layout cannot type", "asm", LettersError::notTypeable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In "asm" only the m fails, as no key of this layout types it. "a1\r" reports the reserved
    // key although the digit comes first, so reserved keys must be looked for in the whole text
    // before other faults are judged.
    const auto result = LabelLetters::validated(c.text, kAzertyLike);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(lettersErrorMessage(c.error).empty());
  }
}

TEST(LabelLetters, AcceptsTypeableLettersInTheirOrder) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view letters;
  };
  const Case cases[] = {
      {"two letters", "ab", "ab"},
      {"the order is kept", "jfkdls", "jfkdls"},
      {"capitals count as letters", "HJKL", "hjkl"},
      {"the whole alphabet", "qwertyuiopasdfghjklzxcvbn", "qwertyuiopasdfghjklzxcvbn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capitals come back in lower case, which is also why "aA" counts as a repeat above. The whole
    // alphabet here has 25 letters, because m would be refused.
    const auto result = LabelLetters::validated(c.text, kAzertyLike);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->characters(), c.letters);
  }
}

TEST(LabelLetters, TheDefaultFollowsTheKeysOfTheStandardLetters) {
  EXPECT_EQ(LabelLetters::followingLayout(kUs), Alphabet::standard());
  // m's key types no letter: m stays, since the layout types it elsewhere...
  const LayoutCharacters azertyWithM = [](uint16_t code) -> std::optional<char32_t> {
    if (code == 41) return U'm';  // the US semicolon key
    return kAzertyLike(code);
  };
  // The keys of a and w type q and z here, so those letters take the places of a and w while the
  // order stays that of the keys.
  EXPECT_EQ(LabelLetters::followingLayout(azertyWithM).characters(), "sqdfjklezcmpgh");
  // ...and is left out where the layout cannot type it.
  EXPECT_EQ(LabelLetters::followingLayout(kAzertyLike).characters(), "sqdfjklezcpgh");
}

TEST(LabelLetters, ALayoutWithoutLettersKeepsTheStandardLetters) {
  const LayoutCharacters nothing = [](uint16_t) -> std::optional<char32_t> { return std::nullopt; };
  EXPECT_EQ(LabelLetters::followingLayout(nothing), Alphabet::standard());
  // Types digits alone, for example 0 for key 40 and 3 for key 13, so no key yields a usable
  // letter.
  const LayoutCharacters digits = [](uint16_t code) -> std::optional<char32_t> { return U'0' + code % 10; };
  EXPECT_EQ(LabelLetters::followingLayout(digits), Alphabet::standard());
}

TEST(LabelLetters, StoredLettersKeepTheTriggerAndOldFilesFollowTheLayout) {
  struct Case {
    std::string_view name;
    StoredSettings stored;
    std::optional<std::string> letters;
    HotKey trigger;
  };
  const HotKey controlK{40, Modifiers::control()};
  const Case cases[] = {
      {"a file without letters follows the layout", {40, 8, std::nullopt}, std::nullopt, controlK},
      {"stored letters", {40, 8, "jkl"}, "jkl", controlK},
      {"letters that are no alphabet follow the layout", {40, 8, "jj"}, std::nullopt, controlK},
      {"letters survive a broken trigger", {53, 8, "jkl"}, "jkl", HotKey::commandShiftSpace()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Trigger and letters are repaired separately: {53, 8, "jkl"} loses its trigger to the default
    // but keeps jkl, while {40, 8, "jj"} keeps Control+K and drops its letters.
    const UserSettings settings = UserSettings::fromStored(c.stored);
    EXPECT_EQ(settings.trigger, c.trigger);
    EXPECT_EQ(settings.letters ? std::optional<std::string>(settings.letters->characters()) : std::nullopt,
              c.letters);
    // Storing the repaired settings and reading them again must change nothing more.
    EXPECT_EQ(UserSettings::fromStored(settings.stored()), settings);
  }
}

}  // namespace
}  // namespace glintkey
