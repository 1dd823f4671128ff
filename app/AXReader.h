#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/ElementReader.h"
#include "core/Result.h"
#include "core/RoleTable.h"
#include "platform/Accessibility.h"

namespace glintkey {

/// Reads accessibility elements for the tree walk, the probe and the action
/// step through one lane's accessibility context. Used only on the lane that
/// owns `accessibility`.
///
/// Round trips, not elements, cost the time: when `children` returns a list
/// it also asks for the facts and the plain children of every element on it
/// in one batch, and the walk's following `facts` and plain `children` reads
/// of those elements are answered from that batch, each answer once. So a
/// container costs one request, not three. Every other read asks the
/// platform again.
class AXReader final : public ElementReader<AXElement> {
 public:
  /// `application` is the element the web switch acts on; it may stay empty
  /// for a reader that never flips it.
  explicit AXReader(Accessibility& accessibility, AXElement application = {})
      : ax_(&accessibility), application_(std::move(application)) {}

  /// Role, frame and enabled state in one request. A role that is not text
  /// fails with `unavailable`; a missing position or size leaves the frame
  /// out, and the size is kept as reported (a zero or negative one makes
  /// the element frameless to the walk); a missing enabled state reads as
  /// enabled.
  Result<NodeFacts, ReadError> facts(const AXElement& element) override;

  /// The children, the visible rows, or one search query's matches. No value
  /// or a value of another kind is an empty list. The search query fails
  /// with `unsupported` for anything but no value or a timeout, so the walk
  /// falls back to the plain children.
  Result<std::vector<AXElement>, ReadError> children(const AXElement& element,
                                                     const ChildrenSource& source) override;

  /// One attribute; absent when it has no value.
  Result<std::optional<AXValue>, ReadError> copyAttribute(std::string_view attribute,
                                                          const AXElement& element);

  /// The advertised action names; empty on any failure.
  std::vector<std::string> actionNames(const AXElement& element);

  /// The point or size packed in `value` when it is of exactly that kind.
  static std::optional<std::variant<AXPoint, AXSize>> unpackValue(const AXValue& value, AXValueType type);

  /// Asks the application to publish its web content, one switch attribute
  /// after the other, and tells per attribute what happened: "already true",
  /// "set true", "set failed <code>", "skipped at the deadline" or
  /// "unresponsive" (which ends the operation).
  std::map<std::string, std::string> enableWebAccessibility(const std::function<bool()>& shouldStop);

 private:
  void prefetchFacts(const std::vector<AXElement>& elements);

  Accessibility* ax_;
  AXElement application_;
  std::unordered_map<AXElement, Result<NodeFacts, ReadError>> prefetched_;
  std::unordered_map<AXElement, Result<std::vector<AXElement>, ReadError>> prefetchedChildren_;
};

}  // namespace glintkey
