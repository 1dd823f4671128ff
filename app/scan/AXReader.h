#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
/// Round trips and requests, not elements, cost the time, so the walk's
/// reads are gathered by level. The children handed out by `children` are
/// remembered; the first `facts` read of one of them then fetches what the
/// walk needs of all of them together, in two round trips: the roles first,
/// then, by what `roles` makes of each role, the frame and enabled state of
/// every target, the frame of every container and the plain children of
/// every container that walks them. The walk's following `facts` and plain
/// `children` reads of those elements are answered from that batch, each
/// answer once; every other read asks the platform again.
///
/// What the walk cannot use is not read: a skipped element's facts come
/// without a frame, and a container's enabled state reads as enabled. What
/// the platform already knows without a request
/// (`knownAttributeValues`) spares more: an element known hidden is not
/// asked anything further, and a target known disabled, which the walk
/// never keeps, comes disabled and without a frame. A
/// batch never asks for the same element twice, and an element is handed
/// out as a child once: a tree that lists an element twice, or under
/// itself, is walked as if it did not (one element, one label).
///
/// The walk sees only what is drawn. An element the platform calls hidden
/// (`AXHidden`) reads as unavailable, so the walk drops it with everything
/// below it; a container whose frame has no area at a real place (zero
/// width or height, not a missing frame) has no children to the walk.
///
/// With a stop test (a scan's reader), a read that times out is asked once
/// more while the test allows, so one late reply does not cost the whole
/// application; when the retry too times out, or the deadline cuts it
/// short, the read fails as unresponsive.
class AXReader final : public ElementReader<AXElement> {
 public:
  /// `application` is the element the web switch acts on; it may stay empty
  /// for a reader that never flips it. `roles` must outlive the reader.
  /// `shouldStop` is the scan's deadline test; without one nothing is
  /// retried.
  explicit AXReader(Accessibility& accessibility, AXElement application = {},
                    const RoleTable& roles = RoleTable::standard(), std::function<bool()> shouldStop = {})
      : ax_(&accessibility),
        application_(std::move(application)),
        roles_(&roles),
        shouldStop_(std::move(shouldStop)) {}

  /// Role, frame and enabled state. A role that is not text fails with
  /// `unavailable`; a missing position or size leaves the frame out, and
  /// the size is kept as reported (a zero or negative one makes the element
  /// frameless to the walk); a missing enabled state reads as enabled.
  Result<NodeFacts, ReadError> facts(const AXElement& element) override;

  /// The frame alone, read now; absent when position or size is unreadable.
  Result<std::optional<GlobalRect>, ReadError> frame(const AXElement& element);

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
  /// Remembers elements whose facts the walk is about to read.
  void expect(const std::vector<AXElement>& elements);
  /// Fetches the facts of `element` and of the expected elements.
  void fetch(const AXElement& element);
  /// Whether the facts fetched for `element` say it timed out.
  bool timedOut(const AXElement& element) const;
  /// Fetches again the facts of the elements whose batch timed out once.
  /// Done only when the walk reaches one of them, so that the facts of the
  /// others of their batch are used first.
  void retryTimedOut();
  /// `children` before elements handed out earlier are left out.
  Result<std::vector<AXElement>, ReadError> childrenOnce(const AXElement& element,
                                                         const ChildrenSource& source);
  /// `elements` without those handed out before, which are noted.
  std::vector<AXElement> firstSeen(std::vector<AXElement> elements);
  /// Fetches the facts of each element of `batch` (no element twice).
  void fetchBatch(const std::vector<AXElement>& batch);
  /// Whether a read that timed out may be asked again now.
  bool mayRetry() const { return shouldStop_ && !shouldStop_(); }
  /// `read()`, asked a second time when it timed out and `mayRetry`.
  template <typename Read>
  auto retried(const Read& read) -> decltype(read());

  Accessibility* ax_;
  AXElement application_;
  const RoleTable* roles_;
  std::function<bool()> shouldStop_;
  std::vector<AXElement> expected_;
  std::unordered_map<AXElement, Result<NodeFacts, ReadError>> prefetched_;
  std::unordered_map<AXElement, Result<std::vector<AXElement>, ReadError>> prefetchedChildren_;
  /// Elements whose facts timed out once and are not asked again yet.
  std::unordered_set<AXElement> timedOutOnce_;
  /// Every element handed out as a child.
  std::unordered_set<AXElement> handedOut_;
};

}  // namespace glintkey
