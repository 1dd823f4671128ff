/*
 * Builds one batched accessibility request for the searchable words of scanned elements, the role
 * deciding whether an element's own text is asked for too.
 */
#include "app/scan/ElementWords.h"

#include <array>

namespace glintkey {
bool holdsText(std::string_view role) {
  static constexpr std::array<std::string_view, 4> kTextRoles = {"AXTextField", "AXTextArea", "AXStaticText",
                                                                 "AXComboBox"};
  // The match is exact and case-sensitive, so "AXButton" or an empty role gives false.
  for (std::string_view textRole : kTextRoles) {
    if (role == textRole) return true;
  }
  return false;
}

std::vector<std::string> readElementWords(Accessibility& ax, std::span<const WordsRead> elements) {
  std::vector<AXWordsRead> reads;
  reads.reserve(elements.size());
  for (const WordsRead& element : elements) reads.push_back({element.element, holdsText(element.role)});
  return ax.copyWordsOfEach(reads);
}

}  // namespace glintkey
