#include "platform/atspi/AtspiActions.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace glintkey {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool isClickAction(std::string_view name) {
  // Measured per toolkit: GTK 3 and 4 say "click" (buttons, check boxes,
  // menu items, links) and "toggle" (switches); Qt "Press" and "Toggle";
  // Chromium "press", "jump", "check"/"uncheck", "select", "open" and
  // "doDefault" (tabs); Firefox "press", "click", "jump", "check", "select",
  // "switch" (tabs), "open"; LibreOffice "press" and "click".
  static constexpr std::array<std::string_view, 10> clickLike = {
      "click", "press", "jump", "toggle", "check", "uncheck", "select", "switch", "open", "doDefault"};
  return std::any_of(clickLike.begin(), clickLike.end(),
                     [name](std::string_view known) { return equalsIgnoringCase(name, known); });
}

std::optional<int32_t> clickActionIndex(std::span<const std::string> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (isClickAction(names[i])) return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

}  // namespace glintkey
