#include "core/BadgeLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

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

namespace {

/// A badge rectangle in whole pixels.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool operator==(const Box&) const = default;
};

/// Whether two boxes share some area; boxes that only share an edge do not.
bool covers(const Box& a, const Box& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

/// Pixel coordinates far beyond any display, so that rounding stays exact.
int toPixel(double value) { return static_cast<int>(std::clamp(value, -1e8, 1e8)); }

/// The placed badges of one display, in bands of rows by their top edge,
/// each band sorted by left edge: a query reads a few slices of a few
/// bands, already in left-edge order.
class PlacedBadges {
 public:
  /// Empties the store for a display `height` high, keeping the room its
  /// bands had.
  void reset(int height) {
    const std::size_t count = static_cast<std::size_t>(std::max(height, 0) / kBandHeight + 1);
    for (std::vector<Box>& band : bands_) band.clear();
    bands_.resize(count);
    widest_ = tallest_ = 0;
  }

  void add(const Box& box) {
    std::vector<Box>& band = bands_[bandOf(box.y)];
    const auto at =
        std::upper_bound(band.begin(), band.end(), box.x, [](int x, const Box& b) { return x < b.x; });
    band.insert(at, box);
    widest_ = std::max(widest_, box.width);
    tallest_ = std::max(tallest_, box.height);
  }

  /// Whether any placed badge covers `box`.
  bool anyCovers(const Box& box) const {
    bool found = false;
    forEachIn(box, [&](const Box& b) { found = found || covers(b, box); });
    return found;
  }

  /// Visits every placed badge that covers `area`, band by band, each
  /// band's in left-edge order.
  template <typename Visit>
  void forEachCovering(const Box& area, Visit visit) const {
    forEachIn(area, [&](const Box& b) {
      if (covers(b, area)) visit(b);
    });
  }

 private:
  static constexpr int kBandHeight = 32;

  std::size_t bandOf(int y) const {
    if (y <= 0) return 0;
    return std::min(static_cast<std::size_t>(y / kBandHeight), bands_.size() - 1);
  }

  /// Every placed badge that may cover `area`, judged only by where it starts.
  template <typename Each>
  void forEachIn(const Box& area, Each each) const {
    if (widest_ == 0) return;
    const std::size_t first = bandOf(area.y - tallest_ + 1);
    const std::size_t last = bandOf(std::max(area.y, area.bottom() - 1));
    const int fromX = area.x - widest_ + 1;
    for (std::size_t i = first; i <= last; ++i) {
      const std::vector<Box>& band = bands_[i];
      auto it =
          std::lower_bound(band.begin(), band.end(), fromX, [](const Box& b, int x) { return b.x < x; });
      for (; it != band.end() && it->x < area.right(); ++it) each(*it);
    }
  }

  std::vector<std::vector<Box>> bands_;
  int widest_ = 0;
  int tallest_ = 0;
};

/// Boxes known before any badge is placed (the elements' areas and
/// middles), banded like `PlacedBadges` but sorted into one array once all
/// are in. A layout runs on every key press: the arrays are kept from one
/// layout to the next (`clear` keeps their room), so that a session's
/// layouts do not each allocate and free them anew.
class FixedBoxes {
 public:
  void clear() {
    boxes_.clear();
    widest_ = tallest_ = 0;
  }

  void add(const Box& box) {
    boxes_.push_back(box);
    widest_ = std::max(widest_, box.width);
    tallest_ = std::max(tallest_, box.height);
  }

  /// Sorts the boxes added into bands of a display `height` high.
  void seal(int height) {
    bandCount_ = static_cast<std::size_t>(std::max(height, 0) / kBandHeight + 1);
    std::sort(boxes_.begin(), boxes_.end(), [this](const Box& a, const Box& b) {
      return std::pair(bandOf(a.y), a.x) < std::pair(bandOf(b.y), b.x);
    });
    starts_.assign(bandCount_ + 1, 0);
    for (const Box& b : boxes_) ++starts_[bandOf(b.y) + 1];
    for (std::size_t i = 1; i <= bandCount_; ++i) starts_[i] += starts_[i - 1];
  }

  /// Visits every box that covers `area`.
  template <typename Visit>
  void forEachCovering(const Box& area, Visit visit) const {
    if (widest_ == 0) return;
    const std::size_t first = bandOf(area.y - tallest_ + 1);
    const std::size_t last = bandOf(std::max(area.y, area.bottom() - 1));
    const int fromX = area.x - widest_ + 1;
    for (std::size_t i = first; i <= last; ++i) {
      const auto begin = boxes_.begin() + static_cast<std::ptrdiff_t>(starts_[i]);
      const auto end = boxes_.begin() + static_cast<std::ptrdiff_t>(starts_[i + 1]);
      auto it = std::lower_bound(begin, end, fromX, [](const Box& b, int x) { return b.x < x; });
      for (; it != end && it->x < area.right(); ++it) {
        if (covers(*it, area)) visit(*it);
      }
    }
  }

 private:
  static constexpr int kBandHeight = 32;

  std::size_t bandOf(int y) const {
    if (y <= 0) return 0;
    return std::min(static_cast<std::size_t>(y / kBandHeight), bandCount_ - 1);
  }

  std::size_t bandCount_ = 1;
  std::vector<Box> boxes_;
  std::vector<std::size_t> starts_;
  int widest_ = 0;
  int tallest_ = 0;
};

/// `origin` kept inside [0, limit - extent) with the near edge winning, then
/// rounded: where the overlay draws a badge.
int clampedOrigin(double origin, int extent, int limit) {
  return toPixel(std::round(std::min(std::max(origin, 0.0), static_cast<double>(limit - extent))));
}

/// The columns one placed badge forbids to a badge being placed, on the
/// rows where the two would overlap: [from, to] on rows [enter, leave).
struct Forbidden {
  int from = 0;
  int to = 0;
  int enter = 0;
  int leave = 0;
};

/// Buffers reused from one badge's search to the next.
struct Scratch {
  std::vector<Forbidden> near;
  std::vector<int> rows;
};

/// What a badge being placed may not cover: the badges placed before it,
/// the part of its own element it keeps clear of, and, when `others` is
/// given, the boxes in it other than `self` (the areas or the middles of the
/// display's elements).
struct Obstacles {
  const PlacedBadges& placed;
  std::optional<Box> own;
  const FixedBoxes* others = nullptr;
  Box self;

  template <typename Visit>
  void forEachCovering(const Box& area, Visit visit) const {
    placed.forEachCovering(area, visit);
    if (own && covers(*own, area)) visit(*own);
    if (others == nullptr) return;
    others->forEachCovering(area, [&](const Box& b) {
      if (b != self) visit(b);
    });
  }

  bool anyCovers(const Box& box) const {
    bool found = false;
    forEachCovering(box, [&found](const Box&) { found = true; });
    return found;
  }
};

/// An element's middle: its central half in width and height, rounded
/// outwards so that a badge clear of the box is clear of the middle.
Box middleOf(const LocalRect& e) {
  const int left = toPixel(std::floor(e.x + e.width / 4));
  const int top = toPixel(std::floor(e.y + e.height / 4));
  return Box{left, top, toPixel(std::ceil(e.x + e.width * 3 / 4)) - left,
             toPixel(std::ceil(e.y + e.height * 3 / 4)) - top};
}

/// Whether an element has room for a badge beside its middle: at least
/// twice the badge in both directions.
bool hasRoomFor(const LocalRect& e, int bw, int bh) { return e.width >= 2.0 * bw && e.height >= 2.0 * bh; }

/// An element's area rounded inwards, so that a badge just outside a
/// fractional edge still touches it; empty when less than a pixel.
std::optional<Box> areaOf(const LocalRect& e) {
  const int left = toPixel(std::ceil(e.x));
  const int top = toPixel(std::ceil(e.y));
  const Box box{left, top, toPixel(std::floor(e.x + e.width)) - left,
                toPixel(std::floor(e.y + e.height)) - top};
  if (box.width <= 0 || box.height <= 0) return std::nullopt;
  return box;
}

/// `box` unless it is empty.
std::optional<Box> unlessEmpty(const Box& box) {
  if (box.width <= 0 || box.height <= 0) return std::nullopt;
  return box;
}

/// Where a badge of `bw` x `bh` goes when nothing is in the way, before it
/// is kept inside the display: at the element's leading (left) edge. Inside
/// the top-left corner of an element with room for it, pulled out over the
/// top or the leading edge (whichever is less) until clear of the middle;
/// beside the leading edge of an element too small for that, level with a
/// low element's middle.
std::pair<double, double> leadingPlace(const LocalRect& e, int bw, int bh) {
  if (hasRoomFor(e, bw, bh)) {
    const Box middle = middleOf(e);
    const double left = std::max(0.0, e.x + bw - middle.x);
    const double up = std::max(0.0, e.y + bh - middle.y);
    if (left == 0 || up == 0) return {e.x, e.y};
    return up < left ? std::pair{e.x, e.y - up} : std::pair{e.x - left, e.y};
  }
  const double y = e.height < 2.0 * bh ? e.y + (e.height - bh) / 2 : e.y;
  return {e.x - bw, y};
}

/// The nearest free place touching `element` for a badge that would start
/// at `start`; none when every such place is taken.
///
/// Places are searched row by row. Within one row the nearest free column
/// follows directly from the spans the badges crossing that row forbid.
/// Between two rows where the crossing badges or the allowed columns change
/// every row offers the same columns, so only those rows (and the start's
/// own row) can hold the nearest place; they are looked at nearest first.
std::optional<Box> nearestFreePlace(const Box& start, const LocalRect& element, int displayWidth,
                                    int displayHeight, const Obstacles& obstacles, Scratch& scratch) {
  const int bw = start.width;
  const int bh = start.height;
  // Touching: the badge spans [x, x + bw] and the element [ex, ex + ew];
  // closed ranges that meet on both axes, with area or a shared edge part.
  const int elementLeft = toPixel(std::ceil(element.x - bw));
  const int elementRight = toPixel(std::floor(element.x + element.width));
  const int elementTop = toPixel(std::ceil(element.y - bh));
  const int elementBottom = toPixel(std::floor(element.y + element.height));
  const int xlo = std::max(elementLeft, 0);
  const int xhi = std::min(elementRight, displayWidth - bw);
  const int ylo = std::max(elementTop, 0);
  const int yhi = std::min(elementBottom, displayHeight - bh);
  if (xlo > xhi || ylo > yhi) return std::nullopt;

  // Only badges that take away some place in the searched range matter,
  // sorted by their left edge so that each row merges their spans in order.
  const Box area{xlo, ylo, xhi + bw - xlo, yhi + bh - ylo};
  std::vector<Forbidden>& near = scratch.near;
  near.clear();
  obstacles.forEachCovering(area, [&](const Box& b) {
    near.push_back({b.x - bw + 1, b.right() - 1, b.y - bh + 1, b.bottom()});
  });
  std::sort(near.begin(), near.end(), [](const Forbidden& a, const Forbidden& b) { return a.from < b.from; });

  // The rows to look at. Walking away from the start's row, the badges
  // crossing the row change only where one stops crossing (a better row) or
  // starts to (a worse one), and the allowed columns only where the badge
  // starts or stops overlapping the element's rows. So only the start's own
  // row, the rows where a badge has just stopped crossing, and the element's
  // edge rows can hold the nearest place.
  std::vector<int>& rows = scratch.rows;
  rows.clear();
  const int startRow = std::clamp(start.y, ylo, yhi);
  rows.push_back(startRow);
  for (const Forbidden& f : near) {
    if (f.leave > startRow && f.leave <= yhi) rows.push_back(f.leave);
    if (f.enter - 1 < startRow && f.enter - 1 >= ylo) rows.push_back(f.enter - 1);
  }
  for (const int edge : {elementTop, elementTop + 1, elementBottom - 1, elementBottom}) {
    if (edge >= ylo && edge <= yhi) rows.push_back(edge);
  }

  // Of two places at the same distance, the one sharing more of the
  // element's area wins: it reads as belonging to the element, and it
  // stays off the neighbours' rows.
  const auto sharedArea = [&element](const Box& b) {
    const double w =
        std::min<double>(b.right(), element.x + element.width) - std::max<double>(b.x, element.x);
    const double h =
        std::min<double>(b.bottom(), element.y + element.height) - std::max<double>(b.y, element.y);
    return w > 0 && h > 0 ? w * h : 0.0;
  };
  std::optional<Box> best;
  long bestDistance = std::numeric_limits<long>::max();
  for (const int y : rows) {
    const long dy = y - start.y;
    if (dy * dy > bestDistance) continue;
    // On the rows where the badge only meets the element's top or bottom
    // edge, it must overlap the element's columns to share an edge part.
    const bool edgeRow = y == elementTop || y == elementBottom;
    const int from = edgeRow ? std::max(xlo, elementLeft + 1) : xlo;
    const int to = edgeRow ? std::min(xhi, elementRight - 1) : xhi;
    if (from > to) continue;
    const int want = std::clamp(start.x, from, to);
    // The merged span of forbidden columns holding `want`, if any.
    int spanStart = 0;
    int spanEnd = std::numeric_limits<int>::min();
    bool blocked = false;
    for (const Forbidden& f : near) {
      if (y < f.enter || y >= f.leave) continue;
      if (spanEnd == std::numeric_limits<int>::min() || f.from > spanEnd + 1) {
        if (blocked || f.from > want) break;
        spanStart = f.from;
        spanEnd = f.to;
      } else {
        spanEnd = std::max(spanEnd, f.to);
      }
      if (spanStart <= want && want <= spanEnd) blocked = true;
    }
    int x = want;
    if (blocked) {
      const bool left = spanStart - 1 >= from;
      const bool right = spanEnd + 1 <= to;
      if (!left && !right) continue;
      if (!right || (left && std::abs(spanStart - 1 - start.x) <= std::abs(spanEnd + 1 - start.x))) {
        x = spanStart - 1;
      } else {
        x = spanEnd + 1;
      }
    }
    const long dx = x - start.x;
    const long distance = dx * dx + dy * dy;
    const Box place{x, y, bw, bh};
    // Ties go to the place sharing more of the element, then to the upper
    // one, then to the left one, so that the order rows are looked at in
    // does not matter.
    if (distance < bestDistance ||
        (distance == bestDistance && std::tuple(-sharedArea(place), place.y, place.x) <
                                         std::tuple(-sharedArea(*best), best->y, best->x))) {
      bestDistance = distance;
      best = place;
    }
  }
  return best;
}

}  // namespace

std::vector<LocalPoint> arrange(std::span<const Piece> pieces, double displayWidth, double displayHeight) {
  std::vector<LocalPoint> origins;
  origins.reserve(pieces.size());
  const int width = toPixel(std::floor(displayWidth));
  const int height = toPixel(std::floor(displayHeight));
  // Badges that need more room than the display has cannot all be read,
  // however they are moved: they stay where they start, and the search for
  // free places (whose cost grows with the crowding) is not begun.
  double needed = 0;
  for (const Piece& piece : pieces) needed += std::ceil(piece.size.width) * std::ceil(piece.size.height);
  const bool fits = needed <= static_cast<double>(width) * height;
  // Kept from one layout to the next, like the fixed boxes below.
  thread_local PlacedBadges placed;
  placed.reset(height);
  // Every element's area and middle: a badge that must leave its own
  // element goes where it hides no other element, or failing that no
  // other element's middle, where it has the choice.
  thread_local FixedBoxes areas;
  thread_local FixedBoxes middles;
  areas.clear();
  middles.clear();
  if (fits) {
    for (const Piece& piece : pieces) {
      if (const auto box = areaOf(piece.element)) areas.add(*box);
      if (const auto box = unlessEmpty(middleOf(piece.element))) middles.add(*box);
    }
  }
  areas.seal(height);
  middles.seal(height);
  thread_local Scratch scratch;
  for (const Piece& piece : pieces) {
    const int bw = toPixel(std::ceil(piece.size.width));
    const int bh = toPixel(std::ceil(piece.size.height));
    const auto [startX, startY] = leadingPlace(piece.element, bw, bh);
    Box box{clampedOrigin(startX, bw, width), clampedOrigin(startY, bh, height), bw, bh};
    if (!fits) {
      origins.push_back(LocalPoint{static_cast<double>(box.x), static_cast<double>(box.y)});
      continue;
    }
    // A small element's badge goes outside it, off every other element, or
    // failing that off every other element's middle; an element with room
    // keeps its badge off its middle the same way. Where the elements crowd
    // too closely for either, the badge is taken back to its element's
    // corner and only kept off the other badges: covering its own element
    // beats covering a neighbour, whose badge would then have no room.
    const std::optional<Box> middle = unlessEmpty(middleOf(piece.element));
    const std::optional<Box> area = areaOf(piece.element);
    const std::optional<Box> own = hasRoomFor(piece.element, bw, bh) ? middle : area;
    const Obstacles clearOfAreas{placed, own, &areas, area.value_or(Box{})};
    const Obstacles clearOfMiddles{placed, own, &middles, middle.value_or(Box{})};
    std::optional<Box> chosen;
    for (const Obstacles* obstacles : {&clearOfAreas, &clearOfMiddles}) {
      if (!obstacles->anyCovers(box)) chosen = box;
      if (!chosen) chosen = nearestFreePlace(box, piece.element, width, height, *obstacles, scratch);
      if (chosen) break;
    }
    if (chosen) {
      box = *chosen;
    } else {
      const Obstacles badgesOnly{placed, std::nullopt, nullptr, {}};
      const Box corner{clampedOrigin(piece.element.x, bw, width), clampedOrigin(piece.element.y, bh, height),
                       bw, bh};
      box = corner;
      if (badgesOnly.anyCovers(corner)) {
        if (const auto moved = nearestFreePlace(corner, piece.element, width, height, badgesOnly, scratch))
          box = *moved;
      }
    }
    placed.add(box);
    origins.push_back(LocalPoint{static_cast<double>(box.x), static_cast<double>(box.y)});
  }
  return origins;
}

}  // namespace glintkey::BadgeLayout
