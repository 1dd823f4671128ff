#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/Hashing.h"

namespace glintkey {

/// How a container's children are read.
struct ChildrenSource {
  /// The element's plain children.
  struct Children {
    bool operator==(const Children&) const = default;
  };
  /// Only the rows the element reports as on screen.
  struct VisibleRows {
    bool operator==(const VisibleRows&) const = default;
  };
  /// One query for the descendants matching any of `keys`, in order.
  struct SearchPredicate {
    std::vector<std::string> keys;
    bool operator==(const SearchPredicate&) const = default;
  };
  using Value = std::variant<Children, VisibleRows, SearchPredicate>;

  Value value = Children{};

  static ChildrenSource children() { return {Children{}}; }
  static ChildrenSource visibleRows() { return {VisibleRows{}}; }
  static ChildrenSource searchPredicate(std::vector<std::string> keys) {
    return {SearchPredicate{std::move(keys)}};
  }

  bool isSearchPredicate() const { return std::holds_alternative<SearchPredicate>(value); }
  /// The search keys of the `searchPredicate` case; null for the other cases.
  const std::vector<std::string>* searchKeys() const {
    const auto* p = std::get_if<SearchPredicate>(&value);
    return p ? &p->keys : nullptr;
  }
  bool operator==(const ChildrenSource&) const = default;
};

/// What the traversal does with an element of one role.
struct RoleRule {
  /// A target: found when enabled and visible; its children are never read.
  struct Hint {
    bool operator==(const Hint&) const = default;
  };
  /// Walked through. With `clips` the element's visible frame bounds its
  /// whole subtree. Without `judgesFrame` its frame is not looked at: it is
  /// walked through as if it had none, for containers whose reported frame
  /// does not say where their children are drawn.
  struct Container {
    ChildrenSource source;
    bool clips = false;
    bool judgesFrame = true;
    /// The element is an area that scrolls (a scroll pane, a list, a tree,
    /// a web document): found as a scrollable area, and walked through.
    bool scrolls = false;
    bool operator==(const Container&) const = default;
  };
  /// Dropped together with its subtree.
  struct Skip {
    bool operator==(const Skip&) const = default;
  };
  using Value = std::variant<Hint, Container, Skip>;

  Value value = Hint{};

  static RoleRule hint() { return {Hint{}}; }
  static RoleRule container(ChildrenSource source, bool clips) {
    return {Container{std::move(source), clips, true}};
  }
  /// This container, found as a scrollable area too.
  RoleRule scrolling() const {
    RoleRule rule = *this;
    if (auto* container = std::get_if<Container>(&rule.value)) container->scrolls = true;
    return rule;
  }
  /// A container whose own frame is never judged (see `Container`).
  static RoleRule unframedContainer(ChildrenSource source) {
    return {Container{std::move(source), false, false}};
  }
  static RoleRule skip() { return {Skip{}}; }

  bool isHint() const { return std::holds_alternative<Hint>(value); }
  bool isSkip() const { return std::holds_alternative<Skip>(value); }
  /// The payload of the `container` case; null for the other cases.
  const Container* asContainer() const { return std::get_if<Container>(&value); }
  bool operator==(const RoleRule&) const = default;
};

/// Transparent string hashing so that lookups by `std::string_view` do not
/// allocate.
struct RoleStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

/// Maps an accessibility role string to its rule. Keys compare exactly
/// (case-sensitively); every other role gets `fallback`.
struct RoleTable {
  using Rules = std::unordered_map<std::string, RoleRule, RoleStringHash, std::equal_to<>>;

  Rules rules;
  RoleRule fallback = RoleRule::container(ChildrenSource::children(), false);

  /// The rule for `role`. The reference stays valid as long as the table
  /// does and is not changed.
  const RoleRule& rule(std::string_view role) const;

  /// This table as it applies inside an open popup (a menu, a combo box's
  /// list): menu items are targets and menus are walked through, where in a
  /// window a menu is closed and its items are not on screen. A menu's own
  /// frame is not judged: some toolkits report it apart from its items (a
  /// browser's list reports a thin strip above the list it shows).
  RoleTable forPopups() const;

  /// The default table, built once on first use and shared read-only.
  static const RoleTable& standard();
  /// The search keys a web area is queried with, in query order.
  static const std::vector<std::string>& webSearchKeys();
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::ChildrenSource> {
  std::size_t operator()(const glintkey::ChildrenSource& s) const {
    std::size_t seed = 0;
    glintkey::hashCombine(seed, s.value.index());
    if (const auto* keys = s.searchKeys()) {
      glintkey::hashCombine(seed, keys->size());
      for (const auto& key : *keys) glintkey::hashCombine(seed, key);
    }
    return seed;
  }
};

template <>
struct std::hash<glintkey::RoleRule> {
  std::size_t operator()(const glintkey::RoleRule& r) const {
    std::size_t seed = 0;
    glintkey::hashCombine(seed, r.value.index());
    if (const auto* c = r.asContainer()) {
      glintkey::hashCombine(seed, c->source);
      glintkey::hashCombine(seed, c->clips);
      glintkey::hashCombine(seed, c->judgesFrame);
    }
    return seed;
  }
};
