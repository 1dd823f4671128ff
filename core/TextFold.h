#pragma once

#include <string>
#include <string_view>

namespace glintkey {

/// How a search compares words: case and accents do not count.
namespace TextFold {

/// `utf8` lower-cased, with the accents of Latin letters taken off (precomposed
/// letters of Latin-1 and Latin Extended-A become their base letters, ß "ss",
/// æ "ae", œ "oe", ĳ "ij"; combining marks are dropped), and Greek and Cyrillic
/// capitals lower-cased. Other characters stay; bytes that are not UTF-8 are
/// dropped.
std::string fold(std::string_view utf8);

/// Whether `foldedText` contains every whitespace-separated word of
/// `foldedQuery`, each anywhere; true for a query without words.
bool containsEveryWord(std::string_view foldedText, std::string_view foldedQuery);

/// Whether `foldedQuery` holds at least one word.
bool hasWords(std::string_view foldedQuery);

}  // namespace TextFold

}  // namespace glintkey
