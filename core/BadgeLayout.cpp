#include "core/BadgeLayout.h"

namespace glintkey::BadgeLayout {
namespace {

std::optional<std::size_t> firstContaining(std::span<const Display> displays, GlobalPoint p) {
  for (std::size_t i = 0; i < displays.size(); ++i) {
    // Half-open and never for a display of zero width or height.
    if (displays[i].bounds.contains(p)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> displayIndexFor(std::span<const Display> displays, GlobalPoint anchor,
                                           GlobalPoint hitPoint) {
  if (const std::optional<std::size_t> index = firstContaining(displays, anchor)) return index;
  return firstContaining(displays, hitPoint);
}

std::string upperCased(std::string_view label) {
  std::string text(label);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::int64_t characterCount(std::string_view text) {
  std::int64_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace glintkey::BadgeLayout
