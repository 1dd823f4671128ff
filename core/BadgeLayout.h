#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Candidate.h"
#include "core/Geometry.h"
#include "core/Hashing.h"

namespace glintkey {

/// One label to draw.
struct Badge {
  /// The hint's label in upper case.
  std::string text;
  /// How many leading characters of `text` the user has typed; the same for
  /// every badge of one layout.
  std::int64_t typedCount = 0;
  /// The element's top-left corner relative to its display's top-left
  /// corner. Negative when the element starts on a neighbouring display.
  LocalPoint origin;

  bool operator==(const Badge&) const = default;
};

/// The badges of one display, in board order.
struct DisplayBadges {
  Display display;
  std::vector<Badge> badges;

  bool operator==(const DisplayBadges&) const = default;
};

/// Turns a board into per-display drawing instructions. Badges are pinned to
/// their element's top-left corner; nothing is measured or moved apart here.
namespace BadgeLayout {

/// The index in `displays` of the display a badge anchored at `anchor` goes
/// to: the first containing the anchor, else the first containing `hitPoint`.
std::optional<std::size_t> displayIndexFor(std::span<const Display> displays, GlobalPoint anchor,
                                           GlobalPoint hitPoint);

/// `label` in ASCII upper case; labels are made of ASCII letters.
std::string upperCased(std::string_view label);

/// The number of characters (not bytes) of UTF-8 `text`.
std::int64_t characterCount(std::string_view text);

/// One entry per display that receives at least one badge, in `displays`
/// order. Only the board's matching hints get badges; a hint whose anchor and
/// centre lie on no display gets none.
template <typename Target>
std::vector<DisplayBadges> layout(const Board<Target>& board, std::span<const Display> displays) {
  const std::int64_t typedCount = characterCount(board.typed);
  std::vector<std::vector<Badge>> perDisplay(displays.size());
  for (const Hint<Target>& hint : board.hints) {
    if (!board.isMatching(hint)) continue;
    const GlobalPoint anchor = hint.candidate.anchor();
    const std::optional<std::size_t> index = displayIndexFor(displays, anchor, hint.candidate.hitPoint());
    if (!index) continue;
    perDisplay[*index].push_back(Badge{upperCased(hint.label), typedCount, displays[*index].local(anchor)});
  }
  std::vector<DisplayBadges> result;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (perDisplay[i].empty()) continue;
    result.push_back(DisplayBadges{displays[i], std::move(perDisplay[i])});
  }
  return result;
}

}  // namespace BadgeLayout

}  // namespace glintkey

template <>
struct std::hash<glintkey::Badge> {
  std::size_t operator()(const glintkey::Badge& b) const {
    return glintkey::hashAll(b.text, b.typedCount, b.origin);
  }
};
template <>
struct std::hash<glintkey::DisplayBadges> {
  std::size_t operator()(const glintkey::DisplayBadges& d) const {
    std::size_t seed = glintkey::hashAll(d.display, d.badges.size());
    for (const glintkey::Badge& badge : d.badges) glintkey::hashCombine(seed, badge);
    return seed;
  }
};
