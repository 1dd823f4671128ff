#include "app/scan/ElementWords.h"

#include <array>

namespace glintkey {
namespace {

std::string stringOf(const AXResult<AXValue>& value) {
  if (!value) return {};
  if (const std::string* text = value->string()) return *text;
  return {};
}

}  // namespace

bool holdsText(std::string_view role) {
  static constexpr std::array<std::string_view, 4> kTextRoles = {"AXTextField", "AXTextArea", "AXStaticText",
                                                                 "AXComboBox"};
  for (std::string_view textRole : kTextRoles) {
    if (role == textRole) return true;
  }
  return false;
}

std::vector<std::string> readElementWords(Accessibility& ax, std::span<const WordsRead> elements) {
  std::vector<std::string> words(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    words[i] = stringOf(ax.copyAttributeValue(elements[i].element, AXAttribute::title));
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!holdsText(elements[i].role)) continue;
    std::string text = stringOf(ax.copyAttributeValue(elements[i].element, AXAttribute::value));
    if (text.empty() || text == words[i]) continue;
    if (!words[i].empty()) words[i] += '\n';
    words[i] += text;
  }
  return words;
}

}  // namespace glintkey
