#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

/// The size a badge is drawn at, in pixels.
struct BadgeSize {
  double width = 0;
  double height = 0;
  bool operator==(const BadgeSize&) const = default;
};

/// The size of the badge that shows `text` (a label in upper case). The
/// overlay measures it; the layout needs it to keep badges apart.
using BadgeSizer = std::function<BadgeSize(std::string_view text)>;

/// A rectangle in a display's local coordinates.
struct LocalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const LocalRect&) const = default;
};

/// Turns a board into per-display drawing instructions. The plain layout
/// pins every badge to its element's top-left corner; the one given badge
/// sizes places each by its element's leading edge, clear of what it
/// labels and of the other badges.
namespace BadgeLayout {

/// The index in `displays` of the display a badge anchored at `anchor` goes
/// to: the first containing the anchor, else the first containing `hitPoint`.
std::optional<std::size_t> displayIndexFor(std::span<const Display> displays, GlobalPoint anchor,
                                           GlobalPoint hitPoint);

/// `label` in ASCII upper case; labels are made of ASCII letters.
std::string upperCased(std::string_view label);

/// The number of characters (not bytes) of UTF-8 `text`.
std::int64_t characterCount(std::string_view text);

/// One badge to place on a display: its element's rectangle, local to the
/// display, and its own drawn size.
struct Piece {
  LocalRect element;
  BadgeSize size;
  bool operator==(const Piece&) const = default;
};

/// Where each badge of one display goes, in input (board) order, so that no
/// badge covers another and none hides what it labels. A badge starts at its
/// element's leading (left) edge: inside the top-left corner of an element
/// at least twice its size in both directions, pulled out over the top or
/// the leading edge (the shorter way) until it is clear of the element's
/// middle (its central half in width and height); beside the leading edge,
/// outside, of an element too small for that, level with the middle of an
/// element less than twice its height. The start is kept inside the display
/// (the near edge wins when the badge is larger than the display) and
/// rounded to whole pixels, halves away from zero.
/// When the start covers a badge placed before it, the part of its element
/// it keeps clear of (the middle, or the whole of a small element) or
/// another element, the badge moves to the nearest free place, in whole
/// pixels, that lies inside the display and still touches its element:
/// overlapping it or sharing part of an edge with it (a shared corner alone
/// does not count). A place clear of every other element wins; failing
/// that, one clear of every other element's middle. Where elements crowd
/// too closely for either, the badge starts again from its element's
/// top-left corner and only keeps clear of the other badges, moving to the
/// nearest free place touching its element, or staying at the corner when
/// there is none. Badges that only share an edge do not cover each other.
/// When the badges together are larger than the display, none can be made
/// room for reliably and all stay where they start.
std::vector<LocalPoint> arrange(std::span<const Piece> pieces, double displayWidth, double displayHeight);

namespace detail {

/// Both layouts: pinned badges, then moved apart when `sizeOf` is given.
template <typename Target>
std::vector<DisplayBadges> layout(const Board<Target>& board, std::span<const Display> displays,
                                  const BadgeSizer* sizeOf) {
  const std::int64_t typedCount = characterCount(board.typed);
  std::vector<std::vector<Badge>> perDisplay(displays.size());
  std::vector<std::vector<Piece>> pieces(sizeOf != nullptr ? displays.size() : 0);
  for (const Hint<Target>& hint : board.hints) {
    if (!board.isMatching(hint)) continue;
    const GlobalPoint anchor = hint.candidate.anchor();
    const std::optional<std::size_t> index = displayIndexFor(displays, anchor, hint.candidate.hitPoint());
    if (!index) continue;
    const LocalPoint origin = displays[*index].local(anchor);
    perDisplay[*index].push_back(Badge{upperCased(hint.label), typedCount, origin});
    if (sizeOf == nullptr) continue;
    const GlobalRect& frame = hint.candidate.frame;
    pieces[*index].push_back(Piece{LocalRect{origin.x, origin.y, frame.width, frame.height},
                                   (*sizeOf)(perDisplay[*index].back().text)});
  }
  std::vector<DisplayBadges> result;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (perDisplay[i].empty()) continue;
    if (sizeOf != nullptr) {
      const std::vector<LocalPoint> origins =
          arrange(pieces[i], displays[i].bounds.width, displays[i].bounds.height);
      for (std::size_t b = 0; b < origins.size(); ++b) perDisplay[i][b].origin = origins[b];
    }
    result.push_back(DisplayBadges{displays[i], std::move(perDisplay[i])});
  }
  return result;
}

}  // namespace detail

/// One entry per display that receives at least one badge, in `displays`
/// order. Only the board's matching hints get badges; a hint whose anchor and
/// centre lie on no display gets none. Each badge is pinned to its element's
/// top-left corner.
template <typename Target>
std::vector<DisplayBadges> layout(const Board<Target>& board, std::span<const Display> displays) {
  return detail::layout(board, displays, nullptr);
}

/// The same badges, moved apart per display by `arrange` with each sized by
/// `sizeOf`, so that labels stay readable where elements crowd together.
template <typename Target>
std::vector<DisplayBadges> layout(const Board<Target>& board, std::span<const Display> displays,
                                  const BadgeSizer& sizeOf) {
  return detail::layout(board, displays, &sizeOf);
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
