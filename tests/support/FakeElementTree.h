#pragma once

// An in-memory accessibility tree and a reader over it that records every
// read, so tests can check both what a walk found and what it asked for.

#include <cassert>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/ElementReader.h"
#include "core/Geometry.h"
#include "core/Hashing.h"
#include "core/Result.h"
#include "core/RoleTable.h"

namespace glintkey::testing {

/// A handle into a `FakeElementTree`: the node's index.
struct FakeElement {
  uint32_t index = 0;
  bool operator==(const FakeElement&) const = default;
};

/// A named attribute value as the platform would answer it. A `ReadError`
/// makes the attribute read fail.
using FakeAttribute = std::variant<std::string, bool, FakeElement, std::vector<FakeElement>, ReadError>;

/// One element of the tree. Every field has the default a plain, enabled,
/// readable element would have.
struct FakeNode {
  /// For test output and read logs only; not visible to the reader's caller.
  std::string name;
  std::string role = "AXGroup";
  std::optional<GlobalRect> frame;
  bool isEnabled = true;
  /// Makes the facts read fail.
  std::optional<ReadError> factsError;
  /// What each children source yields, and the failure each one answers with
  /// instead when set.
  std::vector<FakeElement> children;
  std::vector<FakeElement> visibleRows;
  std::vector<FakeElement> searchResults;
  std::optional<ReadError> childrenError;
  std::optional<ReadError> visibleRowsError;
  std::optional<ReadError> searchError;
  /// Other attributes by name (for example "AXMenuBar", "AXWindows").
  std::map<std::string, FakeAttribute, std::less<>> attributes;
  /// Advertised action names.
  std::vector<std::string> actions;

  /// Copies with one field changed, for building nodes in one expression.
  FakeNode disabled() const {
    FakeNode n = *this;
    n.isEnabled = false;
    return n;
  }
  FakeNode failingFacts(ReadError error) const {
    FakeNode n = *this;
    n.factsError = error;
    return n;
  }
};

/// A readable, enabled node.
inline FakeNode fakeNode(std::string name, std::string role, std::optional<GlobalRect> frame = std::nullopt) {
  FakeNode n;
  n.name = std::move(name);
  n.role = std::move(role);
  n.frame = frame;
  return n;
}

/// The tree: nodes in one list, linked by their `children` lists (a node
/// may appear under several parents, or under itself, to model cycles).
class FakeElementTree {
 public:
  /// Adds `node`; with `parent` it is also appended to the parent's plain
  /// children.
  FakeElement add(FakeNode node, std::optional<FakeElement> parent = std::nullopt) {
    const FakeElement element{static_cast<uint32_t>(nodes_.size())};
    nodes_.push_back(std::move(node));
    if (parent) this->node(*parent).children.push_back(element);
    return element;
  }

  FakeNode& node(FakeElement e) {
    assert(e.index < nodes_.size() && "element of another tree");
    return nodes_[e.index];
  }
  const FakeNode& node(FakeElement e) const {
    assert(e.index < nodes_.size() && "element of another tree");
    return nodes_[e.index];
  }
  const std::string& name(FakeElement e) const { return node(e).name; }
  std::size_t size() const { return nodes_.size(); }

  std::vector<std::string> names(const std::vector<FakeElement>& elements) const {
    std::vector<std::string> out;
    out.reserve(elements.size());
    for (FakeElement e : elements) out.push_back(name(e));
    return out;
  }

 private:
  std::vector<FakeNode> nodes_;
};

/// One read made through `FakeElementReader`.
struct FakeRead {
  enum class Kind { facts, children, visibleRows, searchPredicate, attribute, actions };
  Kind kind;
  FakeElement element;
  /// The attribute name for `attribute` reads; empty otherwise.
  std::string attribute;
  bool operator==(const FakeRead&) const = default;
};

enum class Recording { on, off };

/// Reads a `FakeElementTree`, logging each read in `reads` (unless recording
/// is off, as in benchmarks).
class FakeElementReader final : public ElementReader<FakeElement> {
 public:
  explicit FakeElementReader(const FakeElementTree& tree, Recording recording = Recording::on)
      : tree_(&tree), recording_(recording) {}

  Result<NodeFacts, ReadError> facts(const FakeElement& element) override {
    record(FakeRead::Kind::facts, element);
    const FakeNode& n = tree_->node(element);
    if (n.factsError) return fail(*n.factsError);
    return NodeFacts{n.role, n.frame, n.isEnabled};
  }

  Result<std::vector<FakeElement>, ReadError> children(const FakeElement& element,
                                                       const ChildrenSource& source) override {
    const FakeNode& n = tree_->node(element);
    if (source.isSearchPredicate()) {
      record(FakeRead::Kind::searchPredicate, element);
      return answer(n.searchResults, n.searchError);
    }
    if (std::holds_alternative<ChildrenSource::VisibleRows>(source.value)) {
      record(FakeRead::Kind::visibleRows, element);
      return answer(n.visibleRows, n.visibleRowsError);
    }
    record(FakeRead::Kind::children, element);
    return answer(n.children, n.childrenError);
  }

  /// A named attribute: absent when the node has no such attribute (no
  /// value), the stored error when one is stored.
  Result<std::optional<FakeAttribute>, ReadError> attribute(std::string_view name,
                                                            const FakeElement& element) {
    if (recording_ == Recording::on) reads.push_back({FakeRead::Kind::attribute, element, std::string(name)});
    const FakeNode& n = tree_->node(element);
    const auto it = n.attributes.find(name);
    if (it == n.attributes.end()) return std::optional<FakeAttribute>{};
    if (const auto* error = std::get_if<ReadError>(&it->second)) return fail(*error);
    return std::optional<FakeAttribute>{it->second};
  }

  std::vector<std::string> actionNames(const FakeElement& element) {
    record(FakeRead::Kind::actions, element);
    return tree_->node(element).actions;
  }

  /// Names of the elements whose facts were read, in read order.
  std::vector<std::string> factsRead() const { return namesOf(FakeRead::Kind::facts); }
  /// Names of the elements whose children (of any source) were read.
  std::vector<std::string> childrenRead() const {
    std::vector<std::string> out;
    for (const FakeRead& r : reads) {
      if (r.kind == FakeRead::Kind::children || r.kind == FakeRead::Kind::visibleRows ||
          r.kind == FakeRead::Kind::searchPredicate)
        out.push_back(tree_->name(r.element));
    }
    return out;
  }

  std::vector<FakeRead> reads;

 private:
  static Result<std::vector<FakeElement>, ReadError> answer(const std::vector<FakeElement>& list,
                                                            const std::optional<ReadError>& error) {
    if (error) return fail(*error);
    return list;
  }

  void record(FakeRead::Kind kind, FakeElement element) {
    if (recording_ == Recording::on) reads.push_back({kind, element, {}});
  }

  std::vector<std::string> namesOf(FakeRead::Kind kind) const {
    std::vector<std::string> out;
    for (const FakeRead& r : reads)
      if (r.kind == kind) out.push_back(tree_->name(r.element));
    return out;
  }

  const FakeElementTree* tree_;
  Recording recording_;
};

}  // namespace glintkey::testing

template <>
struct std::hash<glintkey::testing::FakeElement> {
  std::size_t operator()(const glintkey::testing::FakeElement& e) const {
    return std::hash<uint32_t>{}(e.index);
  }
};
