#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"

namespace glintkey {

/// An element to read the words of, with its role as the scan read it.
struct WordsRead {
  AXElement element;
  std::string_view role;
};

/// The words a search matches each element by, in order: its accessible
/// name, its description and, for the roles that hold text (entries, text
/// views, static text, combo boxes), that text, on lines of their own, all
/// asked in one batch (`Accessibility::copyWordsOfEach`). A failed read
/// leaves its part empty. Runs on the lane of the elements' application.
std::vector<std::string> readElementWords(Accessibility& ax, std::span<const WordsRead> elements);

/// Whether elements of `role` hold a text of their own worth searching.
bool holdsText(std::string_view role);

}  // namespace glintkey
