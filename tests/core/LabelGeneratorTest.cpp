/*
 * Tests the alphabet that labels are spelled with and the generator that hands out a given number
 * of them. Alphabet::make guards the input, since the generator relies on distinct letters and on
 * at least two of them. The generator is checked against hand-written examples, then against
 * length boundaries, and finally against a simple queue model for every count from 1 to 500. The
 * properties that matter to typing are that labels are distinct, that none is the start of
 * another, and that shorter ones come first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/Alphabet.h"
#include "core/LabelGenerator.h"

namespace glintkey {
namespace {

using Labels = std::vector<std::string>;

TEST(Alphabet, MakeAcceptsOnlyDistinctLowercaseAsciiLetters) {
  struct Case {
    std::string_view name;
    std::string_view letters;
    bool valid;
  };
  // One letter is refused as well as none: replacing a label by its one-letter extensions would
  // remove one and add one, so the number of labels could not grow. The é row is two UTF-8 bytes,
  // both outside a to z.
  const Case cases[] = {
      {"empty", "", false},
      {"single letter", "a", false},
      {"repeated letter", "aba", false},
      {"uppercase letter", "aB", false},
      {"digit", "a1", false},
      {"space", "a b", false},
      {"non-ASCII letter", "a\xC3\xA9", false},
      {"two letters", "ab", true},
      {"whole range a to z", "abcdefghijklmnopqrstuvwxyz", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Alphabet> alphabet = Alphabet::make(c.letters);
    ASSERT_EQ(alphabet.has_value(), c.valid);
    if (alphabet) {
      EXPECT_EQ(alphabet->characters(), c.letters);
    }
  }
}

TEST(Alphabet, StandardHoldsTheDefaultLettersAndContainsIsExact) {
  const Alphabet& standard = Alphabet::standard();
  EXPECT_EQ(standard.characters(), "sadfjklewcmpgh");
  // The same address on both calls shows that a shared object is returned, so references to it can
  // be kept, as the tables below do.
  EXPECT_EQ(&standard, &Alphabet::standard());
  EXPECT_TRUE(standard.contains(U's'));
  EXPECT_TRUE(standard.contains(U'h'));
  EXPECT_FALSE(standard.contains(U'S'));
  EXPECT_FALSE(standard.contains(U'b'));
  // U+0161 ends in the byte 0x61, which is 'a', a letter of this alphabet. A lookup that first cut
  // the character down to one byte would find it and answer true.
  EXPECT_FALSE(standard.contains(U'\u0161'));  // š: its low byte is not 's' either
  EXPECT_FALSE(standard.contains(U'\0'));
}

TEST(Alphabet, EqualityAndHashFollowTheLetterOrder) {
  const Alphabet ab = *Alphabet::make("ab");
  const Alphabet ba = *Alphabet::make("ba");
  EXPECT_EQ(ab, *Alphabet::make("ab"));
  EXPECT_NE(ab, ba);
  EXPECT_EQ(std::hash<Alphabet>{}(ab), std::hash<Alphabet>{}(*Alphabet::make("ab")));
  // Order is part of the value because it decides which labels come first: "ab" and "ba" hold the
  // same letters but give different label lists.
  EXPECT_NE(std::hash<Alphabet>{}(ab), std::hash<Alphabet>{}(ba));
}

TEST(LabelGenerator, WorkedExamples) {
  const Alphabet ab = *Alphabet::make("ab");
  const Alphabet& standard = Alphabet::standard();
  struct Case {
    std::string_view name;
    // A reference, so the alphabet has to outlive the table. Both are locals or shared objects
    // that do.
    const Alphabet& alphabet;
    std::int64_t count;
    Labels labels;
  };
  // Expanding a label removes it and appends one longer label per letter, a net gain of n - 1.
  // With 14 letters, one expansion reaches 14 - 1 + 14 = 27 labels, so 15 to 27 only expand "s"
  // and 28 needs "a" as well. For "ab" and five: a, b becomes b, aa, ab, then aa, ab, ba, bb, then
  // ab, ba, bb, aaa, aab.
  const Case cases[] = {
      {"negative count", standard, -3, {}},
      {"zero count", standard, 0, {}},
      {"one", standard, 1, {"s"}},
      {"three", standard, 3, {"s", "a", "d"}},
      {"exactly the alphabet",
       standard,
       14,
       {"s", "a", "d", "f", "j", "k", "l", "e", "w", "c", "m", "p", "g", "h"}},
      {"first expansion",
       standard,
       15,
       {"a", "d", "f", "j", "k", "l", "e", "w", "c", "m", "p", "g", "h", "ss", "sa"}},
      {"sixteen",
       standard,
       16,
       {"a", "d", "f", "j", "k", "l", "e", "w", "c", "m", "p", "g", "h", "ss", "sa", "sd"}},
      {"s fully expanded", standard, 27, {"a",  "d",  "f",  "j",  "k",  "l",  "e",  "w",  "c",
                                          "m",  "p",  "g",  "h",  "ss", "sa", "sd", "sf", "sj",
                                          "sk", "sl", "se", "sw", "sc", "sm", "sp", "sg", "sh"}},
      {"second expansion", standard, 28, {"d",  "f",  "j",  "k",  "l",  "e",  "w",  "c",  "m",  "p",
                                          "g",  "h",  "ss", "sa", "sd", "sf", "sj", "sk", "sl", "se",
                                          "sw", "sc", "sm", "sp", "sg", "sh", "as", "aa"}},
      {"ab, two", ab, 2, {"a", "b"}},
      {"ab, three", ab, 3, {"b", "aa", "ab"}},
      {"ab, four", ab, 4, {"aa", "ab", "ba", "bb"}},
      {"ab, five", ab, 5, {"ab", "ba", "bb", "aaa", "aab"}},
      {"ab, seven", ab, 7, {"bb", "aaa", "aab", "aba", "abb", "baa", "bab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LabelGenerator::labels(c.count, c.alphabet), c.labels);
  }
}

// Label lengths of the default alphabet around the points where one-letter
// labels run out and where three-letter labels appear.
TEST(LabelGenerator, LengthBoundariesOfTheStandardAlphabet) {
  struct Case {
    std::string_view name;
    std::int64_t count;
    std::size_t oneLetter, twoLetter, threeLetter;
  };
  // Each expansion gains 13. Thirteen of them give 14 + 13 * 13 = 183 labels: "h" and 13 * 14 =
  // 182 pairs. The fourteenth uses up "h" and leaves 14 * 14 = 196 pairs. For 197 the pair "ss" is
  // expanded, leaving 195 pairs and the first two of its three-letter labels.
  const Case cases[] = {
      {"last count with a one-letter label", 183, 1, 182, 0},
      {"first count with only two-letter labels", 184, 0, 184, 0},
      {"last count with only two-letter labels", 196, 0, 196, 0},
      {"first count with three-letter labels", 197, 0, 195, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Labels labels = LabelGenerator::labels(c.count, Alphabet::standard());
    // Indexed by label length, so slot 0 stays unused. The two ASSERTs in the loop keep the index
    // within the four slots.
    std::size_t byLength[4] = {};
    for (const std::string& label : labels) {
      ASSERT_GE(label.size(), 1u);
      ASSERT_LE(label.size(), 3u);
      ++byLength[label.size()];
    }
    EXPECT_EQ(byLength[1], c.oneLetter);
    EXPECT_EQ(byLength[2], c.twoLetter);
    EXPECT_EQ(byLength[3], c.threeLetter);
  }
  EXPECT_EQ(LabelGenerator::labels(183, Alphabet::standard()).front(), "h");
}

// Comparing neighbours is enough after sorting: a, ab, b fails at ab. The set also merges equal
// labels, so duplicates go unnoticed here and the caller has to check for them separately.
bool isPrefixFree(const Labels& labels) {
  // In sorted order a label that is a prefix of others sorts right before
  // the first of them.
  const std::set<std::string> sorted(labels.begin(), labels.end());
  const std::string* previous = nullptr;
  for (const std::string& label : sorted) {
    if (previous && label.starts_with(*previous)) return false;
    previous = &label;
  }
  return true;
}

// The plain breadth-first queue: expand the front entry until enough
// unexpanded entries remain. The generator computes the same entries by
// position without keeping the expanded ones.
Labels queueExpansion(std::int64_t count, const Alphabet& alphabet) {
  Labels queue;
  for (char c : alphabet.characters()) queue.emplace_back(1, c);
  std::size_t expanded = 0;
  // Entries before index expanded are used up; the rest are the current labels. The loop ends
  // because an alphabet has at least two letters, so each round adds at least one label. The count
  // must not be negative, as the slice below would then run backwards.
  while (std::ssize(queue) - static_cast<std::int64_t>(expanded) < count) {
    // Copied, not referenced: push_back may move the queue's storage while front is still being
    // read.
    const std::string front = queue[expanded++];
    for (char c : alphabet.characters()) queue.push_back(front + c);
  }
  // The last expansion can overshoot, so only the first count entries are taken. For 15 standard
  // labels, 27 are waiting and 12 are left out.
  return Labels(queue.begin() + static_cast<std::ptrdiff_t>(expanded),
                queue.begin() + static_cast<std::ptrdiff_t>(expanded) + count);
}

TEST(LabelGenerator, DistinctPrefixFreeShortestFirstForEveryCountUpTo500) {
  const Alphabet ab = *Alphabet::make("ab");
  // Two sizes stress different things: 14 letters reach length three only near 200, while two
  // letters add a letter each time the count passes a power of two.
  for (const Alphabet* alphabet : {&Alphabet::standard(), &ab}) {
    for (std::int64_t count = 1; count <= 500; ++count) {
      SCOPED_TRACE(alphabet->characters() + " count " + std::to_string(count));
      const Labels labels = LabelGenerator::labels(count, *alphabet);
      ASSERT_EQ(labels, queueExpansion(count, *alphabet));
      ASSERT_EQ(std::unordered_set<std::string>(labels.begin(), labels.end()).size(), labels.size());
      ASSERT_TRUE(isPrefixFree(labels));
      for (std::size_t i = 1; i < labels.size(); ++i) ASSERT_LE(labels[i - 1].size(), labels[i].size());
      // Never longer than one letter more than the shortest label: the
      // expansion stays balanced.
      ASSERT_LE(labels.back().size(), labels.front().size() + 1);
    }
  }
}

TEST(LabelGenerator, OnlyLettersOfTheAlphabetAreUsed) {
  const Alphabet xyz = *Alphabet::make("zyx");
  for (const std::string& label : LabelGenerator::labels(40, xyz)) {
    SCOPED_TRACE(label);
    for (char c : label) EXPECT_TRUE(xyz.contains(static_cast<char32_t>(c)));
  }
  // The letters are used in the given order, not sorted: "z" comes first and is expanded first,
  // which leaves y, x, zz, zy, zx, of which four are taken.
  EXPECT_EQ(LabelGenerator::labels(4, xyz), (Labels{"y", "x", "zz", "zy"}));
}

}  // namespace
}  // namespace glintkey
