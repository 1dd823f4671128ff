#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/ElementReader.h"
#include "core/Geometry.h"
#include "core/RoleTable.h"

namespace glintkey {

/// One harvested element.
template <typename E>
struct Found {
  E element;
  std::string role;
  /// The part of the frame inside the clip it was reached under; both sizes
  /// are greater than 0.
  GlobalRect visibleFrame;
  ElementContent content = ElementContent::native;
  bool operator==(const Found&) const = default;
};

/// The result of one walk.
template <typename E>
struct Harvest {
  /// In the order the elements were judged.
  std::vector<Found<E>> found;
  /// The areas that scroll (scroll panes, lists, trees, web documents), in
  /// the order they were reached, for the scroll mode.
  std::vector<Found<E>> areas;
  /// Facts reads made, failed ones included.
  int nodesRead = 0;
  /// Absent when the walk ran out of elements.
  std::optional<StopReason> stop;
  /// For each web area whose search query succeeded, how many elements it
  /// returned, in the order the web areas were reached.
  std::vector<int> webAreaResults;
  /// Web areas searched while they had no frame of their own yet: a toolkit
  /// that frames its page lazily has not framed that page.
  int unframedWebAreas = 0;
  bool operator==(const Harvest&) const = default;
};

/// The narrowest visible part, in either direction, that a target may have.
/// Toolkits report hidden toggles, collapsed header buttons and the
/// zero-height twins of menu bars with a frame of a few pixels; a press
/// there hits nothing the user can see, so they get no label.
inline constexpr double kMinimumTargetSide = 6;

/// Whether `visible`, a target's visible part, is large enough to click.
inline bool isClickableSize(const GlobalRect& visible) {
  return visible.width >= kMinimumTargetSide && visible.height >= kMinimumTargetSide;
}

/// Walks one accessibility tree breadth-first and harvests what can be
/// labelled: enabled `hint` elements with a visible part inside the clip that
/// is not fully covered and is at least `kMinimumTargetSide` in both
/// directions.
///
/// Limits: at most `maxNodes` facts reads (tested before each read), the
/// `shouldStop` predicate (asked before every read), and the first
/// unresponsive read. Every limit ends the walk with what was found so far;
/// no read error leaves the walk. Nothing is read below a hint, a skipped,
/// clipped-out, covered or unreadable element.
namespace Traversal {

namespace detail {

template <typename E>
struct Entry {
  E element;
  GlobalRect clip;
  ElementContent content;
};

/// A judged element: its facts and, unless it is frameless, its visible
/// rectangle inside the clip.
struct Judged {
  NodeFacts facts;
  std::optional<GlobalRect> visible;
};

/// The part of `frame` inside `clip`, or nothing when they do not overlap.
/// The comparisons pick the frame's edge when it is NaN, so a NaN frame
/// never overlaps anything.
inline std::optional<GlobalRect> visiblePart(const GlobalRect& frame, const GlobalRect& clip) {
  const double left = frame.minX() < clip.minX() ? clip.minX() : frame.minX();
  const double top = frame.minY() < clip.minY() ? clip.minY() : frame.minY();
  const double right = frame.maxX() > clip.maxX() ? clip.maxX() : frame.maxX();
  const double bottom = frame.maxY() > clip.maxY() ? clip.maxY() : frame.maxY();
  if (!(left < right) || !(top < bottom)) return std::nullopt;
  const GlobalRect visible{left, top, right - left, bottom - top};
  if (!(visible.width > 0) || !(visible.height > 0)) return std::nullopt;
  return visible;
}

inline bool hasArea(const std::optional<GlobalRect>& frame) {
  return frame && frame->width > 0 && frame->height > 0;
}

template <typename Reader, typename IsCovered, typename ShouldStop>
class Walk {
 public:
  using Element = typename Reader::Element;

  Walk(Reader& reader, const RoleTable& roles, int maxNodes, IsCovered& isFullyCovered,
       ShouldStop& shouldStop)
      : reader_(reader),
        roles_(roles),
        maxNodes_(maxNodes),
        isFullyCovered_(isFullyCovered),
        shouldStop_(shouldStop) {}

  Harvest<Element> run(const Element& root, const GlobalRect& clip) {
    work_.push_back({root, clip, ElementContent::native});
    for (std::size_t i = 0; !harvest_.stop && i < work_.size(); ++i) {
      // Moved out: the list may grow (and reallocate) while this entry is
      // handled, and entries are never visited twice.
      Entry<Element> entry = std::move(work_[i]);
      visit(entry);
    }
    return std::move(harvest_);
  }

 private:
  std::optional<Judged> judge(const Element& element, const GlobalRect& clip) {
    if (shouldStop_()) {
      harvest_.stop = StopReason::budget;
      return std::nullopt;
    }
    if (harvest_.nodesRead >= maxNodes_) {
      harvest_.stop = StopReason::nodeLimit;
      return std::nullopt;
    }
    auto read = reader_.facts(element);
    ++harvest_.nodesRead;
    if (!read) {
      if (read.error() == ReadError::unresponsive) harvest_.stop = StopReason::unresponsive;
      return std::nullopt;
    }
    Judged judged{std::move(read).value(), std::nullopt};
    if (!hasArea(judged.facts.frame) || !judgesFrame(judged.facts.role)) return judged;
    judged.visible = visiblePart(*judged.facts.frame, clip);
    if (!judged.visible || isFullyCovered_(std::as_const(*judged.visible))) return std::nullopt;
    return judged;
  }

  bool judgesFrame(std::string_view role) const {
    const RoleRule::Container* container = roles_.rule(role).asContainer();
    return container == nullptr || container->judgesFrame;
  }

  void visit(Entry<Element>& entry) {
    std::optional<Judged> judged = judge(entry.element, entry.clip);
    if (!judged) return;
    const RoleRule& rule = roles_.rule(judged->facts.role);
    if (rule.isHint()) {
      keepIfTarget(std::move(entry.element), std::move(*judged), entry.content);
      return;
    }
    const RoleRule::Container* container = rule.asContainer();
    if (!container) return;
    if (container->scrolls && judged->visible) {
      harvest_.areas.push_back({entry.element, judged->facts.role, *judged->visible, entry.content});
    }

    const GlobalRect childClip = container->clips && judged->visible ? *judged->visible : entry.clip;
    const bool isSearch = container->source.isSearchPredicate();
    const ElementContent childContent = isSearch ? ElementContent::web : entry.content;

    std::optional<ChildList> list = readChildren(entry.element, container->source);
    if (!list) return;
    if (list->fromSearch) {
      if (!hasArea(judged->facts.frame)) ++harvest_.unframedWebAreas;
      judgeSearchResults(list->elements, childClip);
      return;
    }
    for (Element& child : list->elements) work_.push_back({std::move(child), childClip, childContent});
  }

  void keepIfTarget(Element element, Judged judged, ElementContent content) {
    if (!judged.facts.isEnabled || !judged.visible || !isClickableSize(*judged.visible)) return;
    harvest_.found.push_back({std::move(element), std::move(judged.facts.role), *judged.visible, content});
  }

  /// Search results are judged in place and never descended into.
  void judgeSearchResults(std::vector<Element>& results, const GlobalRect& clip) {
    harvest_.webAreaResults.push_back(static_cast<int>(results.size()));
    for (Element& element : results) {
      if (harvest_.stop) return;
      std::optional<Judged> judged = judge(element, clip);
      if (!judged || !roles_.rule(judged->facts.role).isHint()) continue;
      keepIfTarget(std::move(element), std::move(*judged), ElementContent::web);
    }
  }

  struct ChildList {
    std::vector<Element> elements;
    bool fromSearch = false;
  };

  std::optional<ChildList> readChildren(const Element& element, const ChildrenSource& source) {
    if (shouldStop_()) {
      harvest_.stop = StopReason::budget;
      return std::nullopt;
    }
    auto read = reader_.children(element, source);
    if (read) return ChildList{std::move(read).value(), source.isSearchPredicate()};
    if (read.error() == ReadError::unsupported && source.isSearchPredicate()) {
      // A web area that cannot be queried is walked child by child instead;
      // one retry only.
      auto plain = reader_.children(element, ChildrenSource::children());
      if (plain) return ChildList{std::move(plain).value(), false};
      if (plain.error() == ReadError::unresponsive) harvest_.stop = StopReason::unresponsive;
      return std::nullopt;
    }
    if (read.error() == ReadError::unresponsive) harvest_.stop = StopReason::unresponsive;
    return std::nullopt;
  }

  Reader& reader_;
  const RoleTable& roles_;
  const int maxNodes_;
  IsCovered& isFullyCovered_;
  ShouldStop& shouldStop_;
  std::vector<Entry<Element>> work_;
  Harvest<Element> harvest_;
};

}  // namespace detail

/// Walks the tree under `root` (judged like every other element) with
/// `clip` as the rectangle its visible part must lie in. `isFullyCovered` is
/// asked with the visible rectangle of every element that has one; true
/// drops the element and its subtree. `shouldStop` is asked before every
/// read. Both are called on the caller's thread; no state is kept between
/// calls.
template <ElementReading Reader, typename IsCovered, typename ShouldStop>
requires std::predicate<IsCovered&, const GlobalRect&> && std::predicate<ShouldStop&>
    Harvest<typename Reader::Element> harvest(const typename Reader::Element& root, const GlobalRect& clip,
                                              Reader& reader, const RoleTable& roles, int maxNodes,
                                              IsCovered&& isFullyCovered, ShouldStop&& shouldStop) {
  detail::Walk<Reader, std::remove_reference_t<IsCovered>, std::remove_reference_t<ShouldStop>> walk(
      reader, roles, maxNodes, isFullyCovered, shouldStop);
  return walk.run(root, clip);
}

}  // namespace Traversal

}  // namespace glintkey
