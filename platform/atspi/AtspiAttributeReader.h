// platform/atspi/: reading attributes of many elements at once: what each read needs, what is known
// already, the calls sent together, and the values composed from the replies.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiApplication.h"
#include "platform/atspi/AtspiAttributeValues.h"
#include "platform/atspi/AtspiBatch.h"
#include "platform/atspi/AtspiConnections.h"
#include "platform/atspi/AtspiContact.h"
#include "platform/atspi/AtspiGeometry.h"
#include "platform/atspi/AtspiScanCache.h"
#include "platform/atspi/AtspiVisibleRows.h"

namespace glintkey {

/// The attribute reads of one lane. The calls of every element of a read
/// go out together, one round trip for all; what some roles depend on (the
/// states, the parent and its role) follows in one more each, only for the
/// elements whose role needs it.
class AtspiAttributeReader {
 public:
  struct Parts {
    AtspiConnections& connections;
    AtspiApplications& applications;
    AtspiContact& contact;
    AtspiScanCache& scanCache;
    AtspiGeometry& geometry;
    AtspiVisibleRows& visibleRows;
    const AXWindowSystem& windowSystem;
  };
  explicit AtspiAttributeReader(Parts parts) : p_(parts) {}

  /// `Accessibility::copyAttributeValuesOfEach`.
  std::vector<AXResult<std::vector<AXValue>>> readEach(std::span<const AXAttributeRead> reads);
  AXResult<std::vector<AXValue>> read(const AXElement& element, std::span<const std::string_view> names);
  /// `Accessibility::knownAttributeValues`: what the cached states alone
  /// decide, composed as a read would.
  std::optional<std::vector<AXValue>> known(const AXElement& element,
                                            std::span<const std::string_view> names);

  /// `Accessibility::copyParameterizedAttributeValue`: the elements a
  /// search predicate finds, with one collection query.
  AXResult<AXValue> search(const AXElement& element, std::string_view attribute,
                           const AXSearchPredicate& parameter);

  /// A notebook page lies under its tab, where a walk that labels the tab
  /// never looks. The children of each selected tab of a page tab list are
  /// listed after the tabs, so the controls of the shown page are walked
  /// like the tab list's own children; the other pages are not shown and
  /// stay unread. Fails with the code of a tab that did not answer in time.
  int32_t addSelectedPages(std::vector<AXElement>& tabs);

 private:
  using Batch = AtspiReadBatch<AtspiGathered>;
  using Kinds = std::vector<AtspiAttributeKind>;

  Batch batch();
  /// Learns the toolkits of the reads' applications and fetches their
  /// object caches; returns those that let their toolkit question time out.
  std::vector<std::string> learnApplications(std::span<const AXAttributeRead> reads);
  /// Decides the calls of one element's read and adds them to `calls`, after
  /// what is known already (the last read's role, a row cell, the object
  /// cache) served its part.
  /// True when the children are asked only once the states tell whether
  /// the element manages its descendants (`askChildrenOfUnmanaged`).
  bool planRead(const AXAttributeRead& read, const std::vector<std::string>& silent, Kinds& kinds,
                AtspiGathered& g, Batch& calls);
  void askChildrenOfUnmanaged(std::span<const AXAttributeRead> reads, const std::vector<bool>& childrenAfterStates,
                              std::vector<AtspiGathered>& gathered, Batch& calls);
  void serveKnown(const AXElement& element, AtspiNeeds& needs, AtspiGathered& g);
  /// The states (combo boxes, entries) and the parent (menus) that the
  /// roles read depend on, for all elements together.
  void askRoleDependencies(std::span<const AXAttributeRead> reads, std::span<const Kinds> kinds,
                           std::vector<AtspiGathered>& gathered, Batch& calls);
  /// The parents' roles: siblings share their parent, whose role is asked
  /// once.
  void askParentRoles(std::vector<AtspiGathered>& gathered, Batch& calls);
  /// Window-relative toolkits: children inherit their window, extents move
  /// onto the screen.
  void placeOnScreen(std::span<const AXAttributeRead> reads, std::vector<AtspiGathered>& gathered);
  AXResult<std::vector<AXValue>> compose(const AXElement& element, std::span<const AtspiAttributeKind> kinds,
                                         const AtspiGathered& g);

  /// The search of a long document by the children on screen; none when
  /// the document is short or its children are not in layout order.
  AXResult<std::optional<std::vector<AXElement>>> searchShownChildren(const AXElement& element,
                                                                      std::span<const uint32_t> states,
                                                                      std::span<const uint32_t> roles,
                                                                      int32_t count);

  /// The matches below `element` found through its children on screen
  /// (inside `area`); none when it is neither a long list nor a wrapper of
  /// a few children (its own search is then bounded by what it holds).
  AXResult<std::optional<std::vector<AXElement>>> searchWithin(const AXElement& element, const AtspiExtents& area,
                                                               std::span<const uint32_t> states,
                                                               std::span<const uint32_t> roles, int depth);
  /// Up to this many children Chromium's own search is quicker (about
  /// 10 ms at 500 links, 50 ms at 2,000, beyond the deadline at 5,000).
  static constexpr int32_t longDocumentList = 1000;
  /// Wrappers of at most this many children are looked through, this deep.
  static constexpr int32_t maxWrapperChildren = 8;
  static constexpr int maxWrapperDepth = 8;

  Parts p_;
};

}  // namespace glintkey
